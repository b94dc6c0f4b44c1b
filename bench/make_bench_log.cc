// Writes a large caller log for the benchmark: a few years of nightly calls
// with the mix of lines a busy board's log holds (call lines, connections at
// known and unknown speeds, downloads, messages, doors, the odd long file
// description). The same line count and seed always give the same bytes.
//
//   make_bench_log LINES [SEED] > callers.log   # SEED: another log of the same kind

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Each draw moves this state on, so adding, dropping or reordering one draw changes what follows
// it in the log for the same SEED.
uint64_t g_state = 0x2545F4914F6CDD1DULL;

uint64_t NextRandom() {
  // splitmix64: small, fast and the same on every machine.
  uint64_t z = (g_state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Gives 0 to bound - 1. A bound of 0 would divide by zero; the callers here pass nonzero constants
// or an array's size.
unsigned Below(unsigned bound) { return static_cast<unsigned>(NextRandom() % bound); }

// N is deduced from the array, so a list can grow without a count to update, and an entry listed
// twice is drawn twice as often.
template <size_t N>
const char* Pick(const char* const (&choices)[N]) {
  return choices[Below(N)];
}

const char* const kFirstNames[] = {"JOHN", "MARY", "BOB", "LINDA", "DAVE", "SUE", "MIKE",
                                   "KAREN", "STEVE", "TOM", "ALICE", "FRANK", "JEFF", "ROSE"};
const char* const kLastNames[] = {"SMITH", "JONES", "MILLER", "DAVIS", "WILSON", "TAYLOR",
                                  "CLARK", "LEWIS", "WALKER", "HALL", "YOUNG", "KING"};
const char* const kFiles[] = {"PKZ204G.EXE", "DOOM19S.ZIP", "TELIX322.ZIP", "QMPRO45.ZIP",
                              "ARJ241A.EXE", "SCAN112.ZIP", "GIFS0394.ZIP", "4DOS50.ZIP"};
const char* const kDoors[] = {"LORD", "TRADEWARS 2002", "USURPER", "BRE", "GLOBAL WAR"};
// Repeats are weights: of the 20 entries three are 14400, so 15% of the draws give it, against 5%
// for a speed listed once.
const char* const kKnownSpeeds[] = {"1200", "2400", "2400", "9600", "9600", "14400", "14400",
                                    "14400", "16800", "19200", "21600", "24000", "26400",
                                    "28800", "28800", "31200", "33600", "4800", "7200", "12000"};
const char* const kUnknownSpeeds[] = {"300", "57600", "38400"};
// Keep the indent at exactly five blanks: LongDescription skips that many characters to join these
// texts into one line.
const char* const kUnmatched[] = {
    "     Time on line: 23 minutes, 12 seconds",
    "     Last caller before this one logged off normally",
    "     Entered file area 3: Utilities and archivers",
    "     Scanned new files since last call",
    "     Joined conference 2: Programming",
    "     Read mail, 4 messages waiting",
    "     Paged the sysop, no answer",
    "     Viewed the top ten callers list",
    "     Carrier lost",
    "     Said goodbye from the main menu",
};

// Line is the one buffer the methods share: each sets it and then calls Emit, which ends, writes
// and clears it. Nothing may be left in it for later, since the next line is assigned over it.
struct LogWriter {
  std::string Line;
  uint64_t Written = 0;
  uint64_t Wanted = 0;
  unsigned Day = 0;

  bool Full() const { return Written >= Wanted; }

  // The one place that writes and counts. Once Wanted lines are out it does nothing, so a call
  // under way is cut short and the log has exactly Wanted lines, perhaps without a last logoff.
  void Emit() {
    if (Full()) return;
    Line += "\r\n";
    fwrite(Line.data(), 1, Line.size(), stdout);
    Line.clear();
    ++Written;
  }

  std::string Name() {
    return std::string(Pick(kFirstNames)) + " " + Pick(kLastNames);
  }

  // Each call draws afresh, so a caller's logoff time bears no relation to the time of the call.
  std::string TimeText() {
    char text[16];
    snprintf(text, sizeof text, "%02u:%02u:%02u", Below(24), Below(60), Below(60));
    return text;
  }

  // Months have 28 days and years 336, so no month needs a length of its own. Day 0 gives
  // 01-01-95, day 28 gives 02-01-95, and day 1680 is five years on: (95 + 5) % 100 prints as
  // 01-01-00.
  std::string DateText() const {
    char text[16];
    snprintf(text, sizeof text, "%02u-%02u-%02u", Day / 28 % 12 + 1, Day % 28 + 1,
             (95 + Day / 336) % 100);
    return text;
  }

  void Connection() {
    if (Below(40) == 0) {
      Line = "     Connected at " + std::string(Pick(kUnknownSpeeds)) + " bps";
    } else if (Below(60) == 0) {
      Line = "     Connected at 28800";  // no blank after the digits: no band
    } else {
      Line = "     Connected at " + std::string(Pick(kKnownSpeeds)) + " bps";
    }
    // The suffix opens with a comma, so the bare 28800 line still has no blank after its digits
    // when it gets one.
    if (Below(2) == 0) Line += ", Error Correction V.42bis";
    Emit();
  }

  void LongDescription() {
    Line = "     Uploaded file description: ";
    // Drawn once, before the loop: 100 to 499. The loop stops at the first size that reaches it,
    // so a line may run over by part of a phrase but is never under 100 characters, which puts the
    // keyword below past the 80th.
    const unsigned length = 100 + Below(400);
    while (Line.size() < length) {
      Line += Pick(kUnmatched) + 5;
      Line += ' ';
    }
    // Now and then a keyword that starts past the 80th character.
    if (Below(3) == 0) Line += " Downloaded FOR SYSOP ONLY";
    Emit();
  }

  // Values 0 to 21 have a case each; 22 to 25 fall to the default, so about 15% of the activities
  // are texts from kUnmatched. A new case needs a larger bound, or it takes its share from those.
  void Activity(const std::string& name) {
    switch (Below(26)) {
      case 0: Line = "     " + name + " Downloaded " + Pick(kFiles); break;
      case 1: Line = "     " + name + " Downloaded " + Pick(kFiles) + " (Batch transfer)"; break;
      case 2: Line = "     " + name + " Uploaded " + Pick(kFiles); break;
      case 3: Line = "     " + name + " Uploaded " + Pick(kFiles) + " FOR SYSOP ONLY"; break;
      case 4: Line = "     Left a Public Message to ALL in conference 1"; break;
      case 5: Line = "     Left a Private Message to SYSOP"; break;
      case 6: Line = "     Left a Non-Public Message to " + Name(); break;
      case 7: Line = "     Read Bulletin 3 of 12"; break;
      case 8: Line = "     Opened DOOR " + std::string(Pick(kDoors)); break;
      case 9: Line = "     Entered the LAKOTA door"; break;
      case 10: Line = "     Left a Comment for the sysop"; break;
      case 11: Line = "     Paged sysop for CHAT at " + TimeText(); break;
      case 12: Line = "     Message deleted from conference 2"; break;
      case 13: Line = "     Special message sent to " + Name(); break;
      case 14: Line = "     Changed phone number to 555-0199"; break;
      case 15: Line = "     Changed password"; break;
      case 16: Line = "     Security level changed to 20 by SYSOP"; break;
      case 17: Line = "     No activity logoff after 5 minutes"; break;
      case 18: Line = "     Wanted a chat with the sysop"; break;  // lower case: no request
      // LongDescription has emitted its own line; going on to the Emit below would write and count
      // an empty one.
      case 19: LongDescription(); return;
      case 20: Line = "     Batch transfer complete, 3 files"; break;
      case 21: Line = "     " + std::string(Pick(kFiles)) + " is FOR SYSOP ONLY"; break;
      default: Line = Pick(kUnmatched); break;
    }
    Emit();
  }

  // Writes 5 to 18 lines: the rule, call, connection, graphics and logoff lines, up to two
  // optional ones and up to 11 activities. The name is drawn once and kept, so that the call and
  // logoff lines agree.
  void Call() {
    const std::string name = Name();
    Line = std::string(72, '-');
    Emit();
    Line = name + " called at " + TimeText() + " on " + DateText();
    Emit();
    Connection();
    switch (Below(8)) {
      case 0: Line = "     " + name + " chose RIP Color graphics"; break;
      case 1: Line = "     " + name + " chose ASCII text"; break;
      default: Line = "     " + name + " chose ANSI Color graphics"; break;
    }
    Emit();
    if (Below(30) == 0) {
      Line = "     " + name + " is a NEW USER from SPRINGFIELD, IL";
      Emit();
    }
    if (Below(20) == 0) {
      Line = "     Incorrect password entered";
      Emit();
    }
    for (unsigned n = Below(12); n > 0; --n) Activity(name);
    Line = "     " + name + " logged off at " + TimeText();
    Emit();
    // The day moves on after 40 calls on average, and only between calls, so one call never spans
    // two dates.
    if (Below(40) == 0) ++Day;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: make_bench_log LINES [SEED] > callers.log\n");
    return 2;
  }
  // The multiplier is odd, so different seeds start from different states. Seed 0 leaves the state
  // alone and gives the same log as no SEED.
  if (argc == 3) g_state ^= strtoull(argv[2], nullptr, 10) * 0x9E3779B97F4A7C15ULL;
  // Static because stdout still holds this buffer when main returns; setvbuf has to come before
  // the first write.
  static char out_buffer[1 << 16];
  setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  LogWriter log;
  log.Wanted = strtoull(argv[1], nullptr, 10);
  while (!log.Full()) log.Call();
  // Flushed here and not left to the exit, so that a failure to write the last buffer shows in the
  // exit status.
  return fflush(stdout) == 0 ? 0 : 1;
}
