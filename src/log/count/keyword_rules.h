#pragma once

// The keyword table: 40 keywords in testing order, each with the Tally
// field it counts in; the first keyword a line's first 80 characters hold
// decides the line.

#include <cstddef>
#include <string_view>

#include "log/count/tally.h"

struct KeywordRule {
  std::string_view Keyword;  // compared byte for byte, case and spaces count
  TallyField Field;
};

constexpr int kKeywordRuleCount = 40;

/// The keywords in testing order: the first one a line holds decides its
/// field. Visible to the compiler so that the matcher's tables are built from
/// it at compile time.
inline constexpr KeywordRule KeywordRules[kKeywordRuleCount] = {
    {"at 1200 ", &Tally::Connects1200},
    {"at 2400 ", &Tally::Connects1200},
    {"at 4800 ", &Tally::Connects4800},
    {"at 7200 ", &Tally::Connects4800},
    {"at 9600 ", &Tally::Connects4800},
    {"at 12000 ", &Tally::Connects14400},
    {"at 14400 ", &Tally::Connects14400},
    {"at 16800 ", &Tally::Connects14400},
    {"at 19200 ", &Tally::Connects19200},
    {"at 21600 ", &Tally::Connects19200},
    {"at 24000 ", &Tally::Connects24000},
    {"at 26400 ", &Tally::Connects24000},
    {"at 28800 ", &Tally::Connects28800},
    {"at 33600", &Tally::Connects28800},
    {"at 31200", &Tally::Connects28800},
    {" Uploaded ", &Tally::FilesUploaded},
    {" Downloaded ", &Tally::FilesDownloaded},
    {"ANSI Color ", &Tally::AnsiGraphics},
    {" Public ", &Tally::PublicMessages},
    {"Public Message ", &Tally::PublicMessages},
    {" Non-Public ", &Tally::PrivateMessages},
    {"Private Message ", &Tally::PrivateMessages},
    {" CHAT ", &Tally::ChatRequests},
    {" Comment ", &Tally::SysopComments},
    {" Incorrect", &Tally::BadPasswords},
    {" Door ", &Tally::DoorsRun},
    {"Opened DOOR", &Tally::DoorsRun},
    {" LAKOTA ", &Tally::DoorsRun},
    {" NEW USER ", &Tally::NewMembers},
    {" Bulletin ", &Tally::BulletinsRead},
    {"Error Correction", &Tally::ArqConnections},
    {"Batch transfer", &Tally::BatchTransfers},
    {"Message deleted", &Tally::MessagesDeleted},
    {"Special message sent", &Tally::SpecialMessages},
    {"Changed phone", &Tally::PhoneChanges},
    {"Changed password", &Tally::PasswordChanges},
    {"Security level changed", &Tally::SecurityChanges},
    {"No activity log", &Tally::InactivityLogoffs},
    {"RIP Color", &Tally::RipGraphics},
    {"FOR SYSOP ONLY", &Tally::SysopOnlyUploads},
};
