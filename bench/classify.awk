# The classifier a sysop would write by hand: the first 80 characters of each
# line, the keywords tried in table order, the first one found counted.
# Run with LC_ALL=C so that characters are bytes.
BEGIN {
  RS = "\r\n?"
  n = split("at 1200 |at 2400 |at 4800 |at 7200 |at 9600 |at 12000 |at 14400 |" \
            "at 16800 |at 19200 |at 21600 |at 24000 |at 26400 |at 28800 |at 33600|" \
            "at 31200| Uploaded | Downloaded |ANSI Color | Public |Public Message |" \
            " Non-Public |Private Message | CHAT | Comment | Incorrect| Door |" \
            "Opened DOOR| LAKOTA | NEW USER | Bulletin |Error Correction|Batch transfer|" \
            "Message deleted|Special message sent|Changed phone|Changed password|" \
            "Security level changed|No activity log|RIP Color|FOR SYSOP ONLY", keyword, "|")
  split("1200 1200 4800 4800 4800 14400 14400 14400 19200 19200 24000 24000 28800 28800 " \
        "28800 Uploads Downloads Ansi Public Public Private Private Chat Comments " \
        "BadPasswords Doors Doors Doors NewUsers Bulletins Arq Batch Deleted Special " \
        "Phone Password Security Inactive Rip SysopOnly", field, " ")
}
{
  text = substr($0, 1, 80)
  for (i = 1; i <= n; i++) if (index(text, keyword[i])) { count[field[i]]++; break }
}
END { for (f in count) print f, count[f] }
