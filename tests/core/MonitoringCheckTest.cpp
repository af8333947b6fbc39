// mfd-check's own parts: threshold ranges, the counts and the state they
// give, the status line, the list formats, the command line, the settings
// it reads (and never writes), and the run's time limit.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>

#include "check/CheckArguments.h"
#include "check/CheckStatus.h"
#include "check/ListOutput.h"
#include "check/MailboxReading.h"
#include "check/PluginRange.h"
#include "check/RunLimit.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/TestSeams.h"
#include "settings/Scramble.h"
#include "support/ScriptedServer.h"
#include "support/TestRows.h"
#include "support/Unprivileged.h"
#include "support/WorkerTestSupport.h"

using platform::Cp932;

namespace {

// Parses the text as a range of the given unit and records a non-fatal failure that shows the text
// and the parser's reason if it is refused. The range is returned either way, so one bad entry in
// a table fails that one expectation and the test goes on.
PluginRange Range(const std::string& text, RangeUnit unit = RangeUnit::kCount) {
    PluginRange range;
    std::string why;
    EXPECT_TRUE(ParsePluginRange(text, unit, range, why)) << text << ": " << why;
    return range;
}

// Builds a row whose number is the integer as text, with size "1", sender "s" and subject "t". The
// ListOutput test shows these three fixed values in row 13.
MessageRow Row(int number, const std::string& date, const std::string& known,
               const std::string& uid = "") {
    return testing_support::TestRow(std::to_string(number), date, "1", "s", "t", known, false, uid);
}

}  // namespace

// Each case pairs a range and a value with whether an alert is expected. A bare "10" alerts
// outside 0..10. "10:" alerts only below 10, and "~:10" has no lower bound. A leading "@" turns
// the range inside out and keeps the ends inclusive: "@10:20" alerts at 10 and at 20, but not at
// 9.5 or 21. Duration units become seconds, so "1h" passes 3600 and alerts at 3601, and a bare
// "3600" of unit kDuration is already seconds.
TEST(PluginRange, AlertsFollowTheGuidelinesTable) {
    struct Case {
        const char* range;
        RangeUnit unit;
        double value;
        bool alerts;
    } cases[] = {
        {"10", RangeUnit::kCount, -1, true},
        {"10", RangeUnit::kCount, 0, false},
        {"10", RangeUnit::kCount, 10, false},
        {"10", RangeUnit::kCount, 11, true},
        {"10:", RangeUnit::kCount, 9, true},
        {"10:", RangeUnit::kCount, 10, false},
        {"10:", RangeUnit::kCount, 1e9, false},
        {"~:10", RangeUnit::kCount, -1e9, false},
        {"~:10", RangeUnit::kCount, 11, true},
        {"10:20", RangeUnit::kCount, 9, true},
        {"10:20", RangeUnit::kCount, 10, false},
        {"10:20", RangeUnit::kCount, 20, false},
        {"10:20", RangeUnit::kCount, 21, true},
        {"@10:20", RangeUnit::kCount, 10, true},
        {"@10:20", RangeUnit::kCount, 20, true},
        {"@10:20", RangeUnit::kCount, 21, false},
        {"@10:20", RangeUnit::kCount, 9.5, false},
        {"0", RangeUnit::kCount, 1, true},
        {"0", RangeUnit::kCount, 0, false},
        {"1h", RangeUnit::kDuration, 3600, false},
        {"1h", RangeUnit::kDuration, 3601, true},
        {"30m:", RangeUnit::kDuration, 1799, true},
        {"@1d:1w", RangeUnit::kDuration, 86400, true},
        {"@1d:1w", RangeUnit::kDuration, 604801, false},
        {"90s", RangeUnit::kDuration, 91, true},
        {"3600", RangeUnit::kDuration, 3600, false},
        {"2.5:", RangeUnit::kCount, 2, true},
    };
    // The failure message names the range and the value, so a failing row of the table can be
    // found.
    for (const Case& c : cases)
        EXPECT_EQ(Range(c.range, c.unit).Alerts(c.value), c.alerts) << c.range << " at " << c.value;
}

// Text() writes the range as performance data expects it. A zero lower bound is left out, so "0:5"
// becomes "5". Durations are written as plain seconds, so "@1d:1w" becomes "@86400:604800". The
// inverted and open forms keep their "@" and "~" markers.
TEST(PluginRange, PerformanceDataCarriesTheRangeInSeconds) {
    struct Case {
        const char* range;
        RangeUnit unit;
        const char* text;
    } cases[] = {
        {"5", RangeUnit::kCount, "5"},
        {"0:5", RangeUnit::kCount, "5"},
        {"5:", RangeUnit::kCount, "5:"},
        {"~:5", RangeUnit::kCount, "~:5"},
        {"@5:10", RangeUnit::kCount, "@5:10"},
        {"1h", RangeUnit::kDuration, "3600"},
        {"~:2h", RangeUnit::kDuration, "~:7200"},
        {"@1d:1w", RangeUnit::kDuration, "@86400:604800"},
        {"0.5:", RangeUnit::kCount, "0.5:"},
    };
    for (const Case& c : cases) {
        const PluginRange range = Range(c.range, c.unit);
        EXPECT_EQ(range.Text(), c.text) << c.range;
        // What the performance data says parses back to the same range.
        const PluginRange again = Range(range.Text(), c.unit);
        // The sample values straddle every bound in the table: 0.5 for the fractional bound, 5, 10
        // and 11 for the counts, and 3600/3601 and 86400 for the durations. A reparse that moved
        // any bound would therefore change at least one answer.
        for (double v : {-1.0, 0.0, 0.5, 5.0, 7.0, 10.0, 11.0, 3600.0, 3601.0, 86400.0, 1e6})
            EXPECT_EQ(again.Alerts(v), range.Alerts(v)) << c.range << " at " << v;
    }
}

// Refused forms include the empty text, a lone "@" or "~", "~:" without a bound, and ":". So are a
// unit suffix on a count, reversed bounds ("20:10", "2h:1h"), an unknown unit, "inf", hex and
// exponent notation, and a leading space.
TEST(PluginRange, RefusesWhatIsNoRange) {
    struct Case {
        const char* range;
        RangeUnit unit;
    } cases[] = {
        {"", RangeUnit::kCount},         {"@", RangeUnit::kCount},     {"abc", RangeUnit::kCount},
        {"5s", RangeUnit::kCount},       {"20:10", RangeUnit::kCount}, {"1x", RangeUnit::kDuration},
        {"inf", RangeUnit::kCount},      {"0x10", RangeUnit::kCount},  {"1e3", RangeUnit::kCount},
        {":", RangeUnit::kCount},        {" 5", RangeUnit::kCount},    {"h", RangeUnit::kDuration},
        {"2h:1h", RangeUnit::kDuration}, {"~", RangeUnit::kCount},     {"~:", RangeUnit::kCount},
    };
    // Every refusal must also come with a non-empty reason, because the caller shows it to the
    // user.
    for (const Case& c : cases) {
        PluginRange range;
        std::string why;
        EXPECT_FALSE(ParsePluginRange(c.range, c.unit, range, why)) << c.range;
        EXPECT_FALSE(why.empty()) << c.range;
    }
}

// Formatting the current time and parsing it back must give the same second. Refused: the all-zero
// date the list uses for an absent Date header, month 13, the 30th of February, minute 61, dashes
// for slashes, missing seconds, trailing text, the empty string and a word.
TEST(LocalDateTime, ParsesWhatTheListShowsAndRefusesWhatNamesNoMoment) {
    const std::time_t now = std::time(nullptr);
    std::time_t back = 0;
    ASSERT_TRUE(platform::ParseLocalDateTimeText(platform::LocalDateTimeText(now), back));
    EXPECT_EQ(back, now);
    for (const char* text : {"0000/00/00 00:00:00", "2026/13/01 00:00:00", "2026/02/30 10:00:00",
                             "2026/01/01 00:61:00", "2026-01-01 00:00:00", "2026/01/01 00:00",
                             "2026/01/01 00:00:00x", "", "unknown"}) {
        std::time_t when = 0;
        EXPECT_FALSE(platform::ParseLocalDateTimeText(text, when)) << text;
    }
}

// Rows 2, 4, 5 and 7 are "no" without a mark, so they are unknown. Rows 3 and 6 carry " !" and
// count only as marked. Row 5 has no date, so it adds to undatedUnknown and not to the age.
TEST(MailboxCounts, UnknownAndMarkedAreCountedApartAndAgeComesFromTheDate) {
    const std::time_t now = std::time(nullptr);
    const std::vector<MessageRow> rows = {
        Row(1, platform::LocalDateTimeText(now - 7200), "yes"),
        Row(2, platform::LocalDateTimeText(now - 5400), "no"),
        Row(3, platform::LocalDateTimeText(now - 99999), "no !"),  // marked, not unknown
        Row(4, platform::LocalDateTimeText(now - 60), "no"),
        Row(5, "0000/00/00 00:00:00", "no"),  // no Date header: no age
        Row(6, platform::LocalDateTimeText(now - 99999), "yes !"),
        Row(7, platform::LocalDateTimeText(now + 500), "no"),  // dated ahead: 0 s old
    };
    // The byte count comes from the second number of the STAT reply, here 123456, not from the
    // rows.
    const MailboxCounts counts = CountMailbox(rows, "+OK 7 123456", now);
    EXPECT_EQ(counts.messages, 7);
    EXPECT_EQ(counts.unknown, 4);
    EXPECT_EQ(counts.marked, 2);
    EXPECT_EQ(counts.undatedUnknown, 1);
    // The oldest unknown age is 5400 rather than 7200 or 99999. Row 1 is known, rows 3 and 6 are
    // marked, and row 7, dated in the future, counts as 0 s.
    EXPECT_EQ(counts.oldestUnknownSeconds, 5400);
    EXPECT_EQ(counts.bytes, 123456);
    // A STAT reply without numbers leaves bytes empty, and an empty row list gives an age of 0.
    EXPECT_FALSE(CountMailbox({}, "+OK", now).bytes);
    EXPECT_EQ(CountMailbox({}, "+OK 0 0", now).oldestUnknownSeconds, 0);
}

// Count and age are judged apart and the worse state wins. For example, 6 unknown with an age of
// 86401 s is a count warning but an age critical, so the result is CRITICAL.
TEST(MailboxCounts, StateIsTheWorstOfCountAndAge) {
    CheckThresholds t;
    t.unknownWarning = Range("5");
    t.unknownCritical = Range("20");
    t.ageWarning = Range("1h", RangeUnit::kDuration);
    t.ageCritical = Range("1d", RangeUnit::kDuration);
    struct Case {
        int unknown;
        long long age;
        PluginState state;
    } cases[] = {
        {0, 0, PluginState::kOk},           {5, 3600, PluginState::kOk},
        {6, 0, PluginState::kWarning},      {1, 3601, PluginState::kWarning},
        {21, 0, PluginState::kCritical},    {1, 86401, PluginState::kCritical},
        {6, 86401, PluginState::kCritical}, {21, 3601, PluginState::kCritical},
    };
    for (const Case& c : cases) {
        MailboxCounts counts;
        counts.unknown = c.unknown;
        counts.oldestUnknownSeconds = c.age;
        EXPECT_EQ(EvaluateCounts(counts, t), c.state) << c.unknown << " " << c.age;
    }
    MailboxCounts many;
    many.unknown = 1000;
    many.oldestUnknownSeconds = 1000000;
    // With no thresholds set, even 1000 unknown messages that are 1000000 s old stay OK, because
    // an absent range never alerts.
    EXPECT_EQ(EvaluateCounts(many, CheckThresholds{}), PluginState::kOk);
}

// The text before " | " is the summary, and after it come the performance data fields:
// unknown;warning;critical, and the age in seconds with the age ranges already turned into seconds
// (3600 and 86400).
TEST(StatusLine, FollowsThePluginOutputFormat) {
    CheckThresholds t;
    t.unknownWarning = Range("5");
    t.unknownCritical = Range("20");
    t.ageWarning = Range("1h", RangeUnit::kDuration);
    t.ageCritical = Range("1d", RangeUnit::kDuration);
    MailboxCounts counts;
    counts.messages = 25;
    counts.bytes = 1234567;
    EXPECT_EQ(StatusLine("account 1", PluginState::kOk, counts, t),
              "MFD OK - account 1: 25 messages, 0 unknown | messages=25 unknown=0;5;20 marked=0 "
              "oldest_unknown=0s;3600;86400 size=1234567B");
    counts.unknown = 7;
    counts.marked = 1;
    counts.oldestUnknownSeconds = 5400;
    counts.bytes.reset();
    // In the second case, seven unknown messages add "(oldest 1h 30m)" from 5400 s, and one marked
    // message adds "1 error-marked". The missing warning leaves an empty slot in "7;;10:". Without
    // age ranges the age field has no semicolons, and once bytes is reset the size field is gone.
    CheckThresholds criticalOnly;
    criticalOnly.unknownCritical = Range("10:");
    EXPECT_EQ(StatusLine("mailbox 2", PluginState::kCritical, counts, criticalOnly),
              "MFD CRITICAL - mailbox 2: 25 messages, 7 unknown (oldest 1h 30m), 1 error-marked | "
              "messages=25 unknown=7;;10: marked=1 oldest_unknown=5400s");
}

// The explanation is given in CP932 but the expected line is UTF-8. Line breaks, the blank line
// and the trailing CRLF all collapse into single spaces or disappear. The "|" from the server
// reply becomes "/", so nothing after it can be read as performance data.
TEST(StatusLine, AFailureIsOneLineWithoutAPerformanceDataBar) {
    const std::string explanation =
        Cp932("メール数の確認に失敗しました。\n\nログインが拒否されました。\nサーバーの応答 ： ") +
        "-ERR [AUTH] a|b\r\n";
    const std::string line = FailureLine("account 3", PluginState::kCritical, explanation);
    EXPECT_EQ(line,
              "MFD CRITICAL - account 3: メール数の確認に失敗しました。 ログインが拒否されました。 "
              "サーバーの応答 ： -ERR [AUTH] a/b");
}

TEST(ListOutput, EachFormatQuotesWhatItMust) {
    MessageRow row = Row(12, "2024/01/02 03:04:05", "no !", "UID-12");
    row.size = "* 3";
    row.sender = Cp932("山田 花子 <hanako@example.jp>");
    row.subject = "a,\"b\"\tc\nd\x01";
    const std::vector<MessageRow> rows = {row, Row(13, "0000/00/00 00:00:00", "yes")};
    EXPECT_EQ(FormatRows(rows, ListFormat::kTsv),
              "number\tdate\tsize\tsender\tsubject\tknown\tuid\n"
              "12\t2024/01/02 03:04:05\t* 3\t山田 花子 <hanako@example.jp>\ta,\"b\" c d\x01\tno !"
              "\tUID-12\n"
              "13\t0000/00/00 00:00:00\t1\ts\tt\tyes\t\n");
    EXPECT_EQ(FormatRows(rows, ListFormat::kCsv),
              "number,date,size,sender,subject,known,uid\n"
              "12,2024/01/02 03:04:05,* 3,山田 花子 <hanako@example.jp>,\"a,\"\"b\"\"\tc\nd\x01\","
              "no !,UID-12\n"
              "13,0000/00/00 00:00:00,1,s,t,yes,\n");
    EXPECT_EQ(FormatRows(rows, ListFormat::kJson),
              "[\n"
              "{\"number\": 12, \"date\": \"2024/01/02 03:04:05\", \"size\": \"* 3\", "
              "\"sender\": \"山田 花子 <hanako@example.jp>\", "
              "\"subject\": \"a,\\\"b\\\"\\tc\\nd\\u0001\", \"known\": \"no !\", "
              "\"uid\": \"UID-12\"},\n"
              "{\"number\": 13, \"date\": \"0000/00/00 00:00:00\", \"size\": \"1\", "
              "\"sender\": \"s\", \"subject\": \"t\", \"known\": \"yes\", \"uid\": \"\"}\n"
              "]\n");
    // An empty list still gives a complete JSON array, and a CSV that is only its header line.
    EXPECT_EQ(FormatRows({}, ListFormat::kJson), "[\n]\n");
    EXPECT_EQ(FormatRows({}, ListFormat::kCsv), "number,date,size,sender,subject,known,uid\n");
}

// Accounts map "1".."10" to slots 0..9, and "a" is taken as account 10 (slot 9). Mailboxes
// "L1".."L10" (either case) map to slots 10..19, so "L3" is slot 12. Help and version need no slot
// and leave slot 0 with an empty label.
TEST(CheckArguments, AcceptsTheDocumentedFormsOnly) {
    struct Good {
        std::vector<std::string> args;
        CheckCommand command;
        int slot;
        const char* label;
    } good[] = {
        {{"check", "1"}, CheckCommand::kCheck, 0, "account 1"},
        {{"check", "a", "-w", "5", "-c", "20"}, CheckCommand::kCheck, 9, "account 10"},
        {{"check", "10", "--age-warning=1h", "--age-critical", "1d", "-t", "5"},
         CheckCommand::kCheck,
         9,
         "account 10"},
        {{"check", "L3", "-w", "@1:2", "--warning=~:4"}, CheckCommand::kCheck, 12, "mailbox 3"},
        {{"list", "l10", "--format", "json"}, CheckCommand::kList, 19, "mailbox 10"},
        {{"list", "2", "--format=csv", "--timeout=30"}, CheckCommand::kList, 1, "account 2"},
        {{"check", "3", "-w5", "-c20", "-t7", "-v", "--cannot-check=unknown"},
         CheckCommand::kCheck,
         2,
         "account 3"},
        {{"list", "L1", "-v", "-t", "9"}, CheckCommand::kList, 10, "mailbox 1"},
        {{"--help"}, CheckCommand::kHelp, 0, ""},
        {{"-V"}, CheckCommand::kVersion, 0, ""},
    };
    for (const Good& g : good) {
        CheckOptions options;
        std::string why;
        ASSERT_TRUE(ParseArguments(g.args, options, why)) << g.args[0] << ": " << why;
        EXPECT_EQ(options.command, g.command);
        EXPECT_EQ(options.slot, g.slot);
        EXPECT_EQ(options.label, g.label);
    }
    // Only what is given gets set. The critical count range stays empty, "2h" is kept as "7200"
    // seconds, -t sets the deadline, a failed check defaults to CRITICAL, and verbose stays off.
    CheckOptions options;
    std::string why;
    ASSERT_TRUE(
        ParseArguments({"check", "1", "-w", "5", "--age-critical", "2h", "-t", "7"}, options, why));
    EXPECT_EQ(options.thresholds.unknownWarning->Text(), "5");
    EXPECT_FALSE(options.thresholds.unknownCritical);
    EXPECT_EQ(options.thresholds.ageCritical->Text(), "7200");
    EXPECT_EQ(options.deadlineSeconds, 7);
    EXPECT_EQ(options.cannotCheck, PluginState::kCritical);
    EXPECT_FALSE(options.verbose);
    // Values attached to the letter or after "=", as plugins take them.
    ASSERT_TRUE(ParseArguments(
        {"check", "1", "-w5", "--critical=20", "-t3", "-v", "--cannot-check", "UNKNOWN"}, options,
        why))
        << why;
    EXPECT_EQ(options.thresholds.unknownWarning->Text(), "5");
    EXPECT_EQ(options.thresholds.unknownCritical->Text(), "20");
    EXPECT_EQ(options.deadlineSeconds, 3);
    EXPECT_TRUE(options.verbose);
    // "UNKNOWN" is accepted here and "unknown" in the table above, so the state word is matched
    // without regard to case.
    EXPECT_EQ(options.cannotCheck, PluginState::kUnknown);
    // "--cannot-check=1" gives WARNING, the plugin state whose exit code is 1.
    ASSERT_TRUE(ParseArguments({"check", "1", "--warning=5", "--cannot-check=1"}, options, why));
    EXPECT_EQ(options.thresholds.unknownWarning->Text(), "5");
    EXPECT_EQ(options.cannotCheck, PluginState::kWarning);
    // Without -t, a deadline below the 60 s of the monitoring systems.
    ASSERT_TRUE(ParseArguments({"list", "1", "--format", "csv"}, options, why));
    EXPECT_EQ(options.format, ListFormat::kCsv);
    // The default deadline must stay under 60 s, and the usage text must print the same number, so
    // a change to the constant that is not made in the help text fails here.
    EXPECT_EQ(options.deadlineSeconds, kDefaultDeadlineSeconds);
    EXPECT_LT(kDefaultDeadlineSeconds, 60);
    EXPECT_NE(UsageText().find("(default " + std::to_string(kDefaultDeadlineSeconds)),
              std::string::npos);

    // Refused: no arguments, a missing slot, an unknown command, and slots 0, 11, L0 and -1. So
    // are an option without its value, a count range with a unit, an unknown duration unit, and an
    // option that belongs to the other command. Also refused: an unknown format, a zero or
    // non-numeric timeout, a value on --verbose, an unknown state word and an unknown letter.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"check"},
        {"watch", "1"},
        {"check", "0"},
        {"check", "11"},
        {"check", "L0"},
        {"check", "-1"},
        {"check", "1", "-w"},
        {"check", "1", "-w", "5s"},
        {"check", "1", "--age-warning", "1x"},
        {"check", "1", "--format", "csv"},  // a list option
        {"list", "1", "-w", "5"},           // a check option
        {"list", "1", "--format", "xml"},
        {"check", "1", "-t", "0"},
        {"check", "1", "-t", "abc"},
        {"check", "1", "--verbose=1"},
        {"check", "1", "--cannot-check", "fine"},
        {"list", "1", "--cannot-check", "unknown"},  // a check option
        {"check", "1", "-x5"},
    };
    for (const auto& args : bad) {
        // The message names the last argument, or nothing for the empty list. Each refusal must
        // also explain itself.
        EXPECT_FALSE(ParseArguments(args, options, why)) << (args.empty() ? "" : args.back());
        EXPECT_FALSE(why.empty());
    }
}

// A program folder as the host product leaves it.
class CheckFolder : public ::testing::Test {
  protected:
    // The trailing "/" lets every helper append a file name directly. The ASSERT ends SetUp, and
    // with it the test, if the temporary folder could not be made.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString() + "/";
    }
    // An ASSERT inside a void helper only leaves the helper, so the test goes on after a failed
    // write and fails later on its expectations.
    void Write(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(platform::WriteFileBytes(folder_ + name, bytes)) << name;
    }
    // A failed read is recorded as a failure but does not stop the test, so later comparisons of
    // the returned bytes fail as well.
    std::string Read(const std::string& name) {
        std::string bytes;
        EXPECT_TRUE(platform::ReadFileBytes(folder_ + name, bytes)) << name;
        return bytes;
    }

    // QTemporaryDir removes the folder and its contents when the fixture is destroyed.
    QTemporaryDir dir_;
    std::string folder_;
};

// HOST_1 is a complete account on port 995 whose MBOX_PATH points at the box folder. HOST_2's host
// name reads "=off", which is expected to leave slot 1 unusable. There is no third account, and
// kestra.ini describes a single mailbox, so slots 2 and 11 must also be unusable.
TEST_F(CheckFolder, SettingsAreTheWindowsAndNothingIsWritten) {
    ASSERT_TRUE(platform::CreateDirectory(folder_ + "box"));
    Write("box/_PASS_.CFG", "plainpw\r\n");
    Write("mfdmain.ini",
          "[HOST_1]\r\nPOP3HostName=pop.example.jp\r\nPOP3UserName=u1\r\n"
          "POP3Password=" +
              ScramblePassword("pw1") + "\r\nPORT_NO=995\r\nMBOX_PATH=" + folder_ +
              "box\r\n[HOST_2]\r\nPOP3HostName==off\r\nPOP3UserName=u2\r\n"
              "POP3Password=" +
              ScramblePassword("pw2") + "\r\n[DEBUG]\r\nTIME_OUT=5\r\n");
    const std::string pin =
        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:"
        "45:67:89";
    Write("kestra.ini",
          "[OPTION]\r\nMBOX_ADDR=::1\r\nMBOX_PORT=1110\r\nF2=1\r\n[SECURITY]\r\n"
          "PIN_0=" +
              pin + "\r\nMODE_10=1\r\n");
    // These snapshots are taken before any loading, so the comparisons at the end prove
    // LoadCheckSettings changed neither file.
    const std::string mfdmain = Read("mfdmain.ini");
    const std::string kestra = Read("kestra.ini");

    const CheckSettings account = LoadCheckSettings(folder_, 0);
    ASSERT_TRUE(account.usable) << platform::Cp932ToUtf8(account.why);
    EXPECT_EQ(account.account.host, "pop.example.jp");
    EXPECT_EQ(account.account.password, "pw1");
    // Port 995 without a mode of its own is SSL/TLS; the pin is the one kept.
    EXPECT_EQ(account.security.mode, MailSecurityMode::kTls);
    EXPECT_EQ(account.security.pin, pin);
    EXPECT_EQ(account.timeoutSeconds, 20);  // TIME_OUT's floor

    // Slot 10 is mailbox 1. Its address and port come from kestra.ini, its user is expected as
    // "box" like the mailbox folder's name, and its password is the plain text of _PASS_.CFG
    // without the CRLF.
    const CheckSettings mailbox = LoadCheckSettings(folder_, 10);
    ASSERT_TRUE(mailbox.usable) << platform::Cp932ToUtf8(mailbox.why);
    EXPECT_EQ(mailbox.account.host, "::1");
    EXPECT_EQ(mailbox.account.port, 1110);
    EXPECT_EQ(mailbox.account.user, "box");
    EXPECT_EQ(mailbox.account.password, "plainpw");
    EXPECT_EQ(mailbox.security.mode, MailSecurityMode::kStls);

    // Each unusable slot must also carry a reason for the failure line.
    for (int slot : {1, 2, 11}) {
        const CheckSettings off = LoadCheckSettings(folder_, slot);
        EXPECT_FALSE(off.usable) << slot;
        EXPECT_FALSE(off.why.empty()) << slot;
    }
    // The window would have scrambled the plain mailbox password in place.
    EXPECT_EQ(Read("box/_PASS_.CFG"), "plainpw\r\n");
    EXPECT_EQ(Read("mfdmain.ini"), mfdmain);
    EXPECT_EQ(Read("kestra.ini"), kestra);

    // Without the program folder, loading fails, and the reason, given in CP932 and converted
    // here, must name mfdmain.ini.
    const CheckSettings none = LoadCheckSettings(folder_ + "missing/", 0);
    EXPECT_FALSE(none.usable);
    EXPECT_NE(platform::Cp932ToUtf8(none.why).find("mfdmain.ini"), std::string::npos);
}

// The exit hook records the exit code instead of ending the test process. The limit expires after
// 20 ms. The last callback writes "log\n" before the limit's own line, and the capture shows that
// order.
TEST(RunLimit, EndsTheRunWithItsLineOnlyWhenTheRunIsLate) {
    std::atomic<int> exitCode{-1};
    platform::SetExitProcessForTesting([&](int code) { exitCode.store(code); });
    testing::internal::CaptureStderr();
    {
        RunLimit limit(
            std::chrono::steady_clock::now() + std::chrono::milliseconds(20),
            [] { return std::string("MFD CRITICAL - late"); }, platform::ConsoleStream::kErr, 2,
            [] { platform::WriteConsole(platform::ConsoleStream::kErr, "log\n"); });
        // The poll is bounded at 10 s, so a limit that never fires fails the test instead of
        // hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (exitCode.load() < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Code 2 is the exit code the limit was built with.
        EXPECT_EQ(exitCode.load(), 2);
        // Too late: the run's own output is not written.
        limit.Finish("", "the run's own\n");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "log\nMFD CRITICAL - late\n");

    // The second part expects nothing from the late line, because neither limit reaches its hour.
    exitCode.store(-1);
    testing::internal::CaptureStderr();
    {
        RunLimit limit(
            std::chrono::steady_clock::now() + std::chrono::hours(1),
            [] { return std::string("never"); }, platform::ConsoleStream::kErr, 3);
        // Only the first Finish writes its text, to captured stderr in this case; the second
        // writes nothing.
        limit.Finish("", "in time\n");
        limit.Finish("", "twice\n");
    }
    {
        // Gone before its time: nothing is ended.
        RunLimit limit(
            std::chrono::steady_clock::now() + std::chrono::hours(1),
            [] { return std::string("never"); }, platform::ConsoleStream::kErr, 3);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "in time\n");
    // The exit code stays at -1, so neither the finished limit nor the one destroyed early ended
    // the run. Resetting the hook afterward keeps it from reaching other tests.
    EXPECT_EQ(exitCode.load(), -1);
    platform::SetExitProcessForTesting({});
}

// The check's session, command by command: nothing but reading, a header
// only for what the host product's log does not know, QUIT at the end.
TEST(MailboxCheck, AsksHeadersOnlyOfUnknownMessagesAndNeverDeletes) {
    using testing_support::ScriptedServer;
    using S = ScriptedServer;
    testing_support::ReplyTimeoutFor timeout(std::chrono::seconds(5));
    testing_support::TempProgramFolder folder;
    // A TOP reply: the status line, header lines, a blank line and the terminating dot.
    const std::string header = "+OK\r\nSubject: s\r\nFrom: a@example.jp\r\n\r\n.\r\n";
    // The greeting is followed by a CAPA that the server refuses. S::Login then covers USER, PASS
    // and a STAT of 3 messages and 900 bytes. LIST and UIDL pair messages 1..3 with id-1..id-3,
    // and those ids are what the log is matched against.
    auto login = [] {
        // CAPA before the login, which this server does not know.
        return std::vector<S::Step>{
            S::Send("+OK ready\r\n"),    S::Expect("CAPA"),
            S::Send("-ERR unknown\r\n"), S::Login("u", "p", "+OK 3 900\r\n"),
            S::Expect("LIST"),           S::Send("+OK\r\n1 300\r\n2 300\r\n3 300\r\n.\r\n"),
            S::Expect("UIDL"),           S::Send("+OK\r\n1 id-1\r\n2 id-2\r\n3 id-3\r\n.\r\n")};
    };
    struct Case {
        const char* name;
        std::vector<std::string> logIds;
        std::vector<S::Step> rest;
        std::vector<std::string> commands;  // after UIDL
        std::vector<std::string> known;
        bool logUnreadable = false;
    } cases[] = {
        {"all known: LIST and UIDL, no header",
         {"id-1", "id-2", "id-3"},
         {S::Expect("QUIT"), S::Send("+OK\r\n")},
         {"QUIT"},
         {"yes", "yes", "yes"}},
        {"one known: the other two headers, pipelined",
         {"id-2"},
         {S::Expect("CAPA"), S::Send("+OK\r\nTOP\r\nPIPELINING\r\n.\r\n"), S::Expect("TOP 1 0"),
          S::Send(header), S::Expect("TOP 3 0"), S::Send(header), S::Expect("QUIT"),
          S::Send("+OK\r\n")},
         {"CAPA", "TOP 1 0", "TOP 3 0", "QUIT"},
         {"no", "yes", "no"}},
        // A log that is there but cannot be read knows nothing for sure:
        // no row is "no" (which would count as unknown to the host product).
        {"the log unreadable: every header, none known or unknown",
         {"id-2"},
         {S::Expect("CAPA"), S::Send("+OK\r\nTOP\r\nPIPELINING\r\n.\r\n"), S::Expect("TOP 1 0"),
          S::Send(header), S::Expect("TOP 2 0"), S::Send(header), S::Expect("TOP 3 0"),
          S::Send(header), S::Expect("QUIT"), S::Send("+OK\r\n")},
         {"CAPA", "TOP 1 0", "TOP 2 0", "TOP 3 0", "QUIT"},
         {"?", "?", "?"},
         true},
    };
    // In the first case all three ids are in the log, so no second CAPA and no TOP are sent. In
    // the second case only id-2 is known: CAPA is asked again after login, TOP and PIPELINING are
    // advertised, and only messages 1 and 3 get "TOP n 0". In the third case an unreadable log
    // makes every message need a header, and every row is "?".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<S::Step> script = login();
        script.insert(script.end(), c.rest.begin(), c.rest.end());
        ScriptedServer server(script);
        const std::string dir = folder.Path() + "/";
        // The account points at the scripted server on the loopback address, using the port it is
        // listening on.
        ASSERT_TRUE(platform::WriteFileBytes(
            dir + "mfdmain.ini",
            "[HOST_1]\r\nPOP3HostName=127.0.0.1\r\nPOP3UserName=u\r\n"
            "POP3Password=" +
                ScramblePassword("p") + "\r\nPORT_NO=" + std::to_string(server.Port()) + "\r\n"));
        platform::CreateDirectory(dir + "HOST");
        std::string log;
        for (const std::string& id : c.logIds)
            log += " 0123456789A2024/01/02 03:04:05  a@x,\tknown\r\n" + id + "\r\n";
        ASSERT_TRUE(platform::WriteFileBytes(dir + "HOST/HOST01.LOG", log));
        // Both folders are opened to the test user before the log may be made unreadable. While
        // asUser is in scope, only the log file itself is out of reach.
        ASSERT_TRUE(testing_support::OpenFolderToTestUser(dir));
        ASSERT_TRUE(testing_support::OpenFolderToTestUser(dir + "HOST"));
        if (c.logUnreadable) {
            ASSERT_TRUE(testing_support::MakeUnreadable(dir + "HOST/HOST01.LOG"));
        }

        testing_support::UnprivilegedFiles asUser;
        const CheckSettings settings = LoadCheckSettings(dir, 0);
        ASSERT_TRUE(settings.usable);
        const MailboxListing listing = ListMailbox(settings, 0);
        // knownLog reports an unknown state only when the log could not be read, and the
        // comparison text must then name HOST01.LOG.
        EXPECT_EQ(listing.result.knownLog.Unknown(), c.logUnreadable);
        if (c.logUnreadable) {
            const std::string told = platform::Cp932ToUtf8(ComparisonText(listing.result));
            EXPECT_NE(told.find("HOST01.LOG を読み込めませんでした"), std::string::npos) << told;
        }
        EXPECT_TRUE(listing.Listed()) << platform::Cp932ToUtf8(ListingProblemText(listing));
        // Received is read only after the session ends, so every command up to QUIT has been
        // recorded.
        ASSERT_TRUE(server.WaitForSessionEnd());
        // Every session starts with CAPA, USER, PASS, STAT, LIST and UIDL, and then the case's
        // commands follow. Any extra command, a delete included, would make the comparison fail.
        std::vector<std::string> expected = {"CAPA", "USER u", "PASS p", "STAT", "LIST", "UIDL"};
        expected.insert(expected.end(), c.commands.begin(), c.commands.end());
        EXPECT_EQ(server.Received(), expected);
        EXPECT_TRUE(server.Failures().empty());
        std::vector<std::string> known;
        // The known column is compared in message order, one entry per row.
        for (const MessageRow& row : listing.rows) known.push_back(row.known);
        EXPECT_EQ(known, c.known);
    }
}
