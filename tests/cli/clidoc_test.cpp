// The programs' shared command-line layer (tools/clidoc): a parser option or
// command that the documentation leaves out stops the program before it
// parses; what a usage error names; how the help lays out its terms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"
#include "text.h"

namespace {

// The page that the tests below parse against and print. Its terms decide which names count as
// documented, and they also fix the expected help text, so a change here has to be matched there.
constexpr const char *kSynopsis[] = {"[OPTION]... COMMAND"};
// One term may hold several names, as "-h, --help" does. A null value name means the option takes
// no value, and the help then prints the term alone.
constexpr clidoc::Option kOptions[] = {
    {"--socket", "PATH", "The socket."},
    {"-h, --help", nullptr, "Print this help and exit."},
    {"--version", nullptr, "Print the version and exit."},
};
// A command's term also documents what stands inside it: "--first" is accepted under dump, and
// "nth" under fault, only through these strings. The fault term is long on purpose, to reach the
// wrapping case of the help.
constexpr clidoc::Item kCommands[] = {
    {"dump NODE [--first N]", "The records."},
    {"fault NODE nth N STATUS", "A status."},
};
constexpr clidoc::Section kSections[] = {{"COMMANDS", "Commands", {}, kCommands}};
constexpr clidoc::Page kPage{"tool", 1, "do things", kSynopsis, {}, kOptions, kSections, {}, {}, {}};

// An empty code means the parse succeeded and the program would carry on; a value is the exit
// status it would stop with.
struct Outcome {
    std::optional<int> code;
    std::string out, err;
};

// Runs the parser as main would, with the program name first. The arguments are taken by value
// because argv points into their own writable characters, and the name goes in before the pointers
// are gathered since an insertion can move the strings.
Outcome parse(CLI::App &app, std::vector<std::string> args) {
    args.insert(args.begin(), "tool");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome o;
    o.code = clidoc::parse(app, kPage, "1.2.3", static_cast<int>(argv.size()), argv.data());
    // Both captures have to end here, since gtest allows one capturer per stream and the next call
    // starts new ones.
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

TEST(Clidoc, WhatTheDocumentationLeavesOutStopsTheProgram) {
    struct Case {
        const char *what;
        std::function<void(CLI::App &)> add;
        const char *err;
    };
    // The options bind to these by reference, so they are declared ahead of every app that uses
    // them.
    std::string s;
    int n = 0;
    // In the short name case --socket itself is documented, so the refusal of -s shows that each
    // name of an option is checked, not just one of them.
    const Case cases[] = {
        {"an option", [&](CLI::App &a) { a.add_option("--colour", s); }, "tool: option --colour is not documented\n"},
        {"a short name", [&](CLI::App &a) { a.add_option("-s,--socket", s); }, "tool: option -s is not documented\n"},
        {"a command", [&](CLI::App &a) { a.add_subcommand("show"); }, "tool: command show is not documented\n"},
        {"a command's option",
         [&](CLI::App &a) { a.add_subcommand("dump")->add_option("--count", n); },
         "tool: option --count is not documented\n"},
        // A name that only begins a documented one is not documented.
        {"a prefix", [&](CLI::App &a) { a.add_option("--sock", s); }, "tool: option --sock is not documented\n"},
    };
    for (const Case &c : cases) {
        CLI::App app;
        c.add(app);
        // Left to itself, --version would print a line and exit with 0. The empty output shows
        // that the check came first.
        const Outcome o = parse(app, {"--version"});
        EXPECT_EQ(o.code, clidoc::kUndocumented) << c.what;
        EXPECT_EQ(o.err, c.err) << c.what;
        EXPECT_EQ(o.out, "") << c.what;
    }
    // Documented ones, in the options and in a command's term, are taken.
    CLI::App app;
    app.add_option("--socket", s);
    auto *dump = app.add_subcommand("dump");
    dump->add_option("NODE", s);
    dump->add_option("--first", n);
    app.add_subcommand("fault")->add_subcommand("nth");
    const Outcome o = parse(app, {"dump", "7", "--first", "3"});
    EXPECT_EQ(o.code, std::nullopt) << o.err;
    EXPECT_EQ(n, 3);
}

TEST(Clidoc, AUsageErrorNamesWhatItRefusedFirst) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The first case breaks two rules at once, as --socket is also missing, and so pins which one
    // is reported.
    const Case cases[] = {
        // The unknown option, not the missing one it may have displaced.
        {{"--bogus"}, "tool: unrecognised option '--bogus'\n"},
        {{"stray", "--socket", "x"}, "tool: unexpected argument 'stray'\n"},
        {{}, "tool: option '--socket' is required\n"},
        {{"--socket"}, "tool: option '--socket' needs a value\n"},
    };
    for (const Case &c : cases) {
        CLI::App app;
        std::string s;
        app.add_option("--socket", s)->required();
        const Outcome o = parse(app, c.args);
        EXPECT_EQ(o.code, 2);
        EXPECT_EQ(o.err, c.err + "Try 'tool --help' for more information.\n");
        EXPECT_EQ(o.out, "");
    }
    CLI::App app;
    std::string s;
    app.add_option("--socket", s)->required();
    // The required --socket is absent here too, yet asking for the version still succeeds.
    const Outcome v = parse(app, {"--version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, "tool (acl_tcam) 1.2.3\n");
}

TEST(Clidoc, HelpKeepsTwoSpacesBetweenATermAndItsText) {
    // Descriptions start at column 26. The dump term takes 2 + 21 columns and leaves three spaces;
    // the fault term takes 2 + 23, which would leave one, so its text moves to the next line.
    const std::string help = clidoc::help_text(kPage);
    EXPECT_EQ(help,
              "Usage: tool [OPTION]... COMMAND\n"
              "Do things.\n"
              "\n"
              "Options:\n"
              "  --socket PATH           The socket.\n"
              "  -h, --help              Print this help and exit.\n"
              "  --version               Print the version and exit.\n"
              "\n"
              "Commands:\n"
              "  dump NODE [--first N]   The records.\n"
              "  fault NODE nth N STATUS\n"
              "                          A status.\n");
}

}  // namespace

// Numbers as the programs take them: decimal or hex, refused past the most
// they take, and never wrapped around by a long run of digits.
TEST(ClidocText, NumbersAreDecimalOrHexWithinTheirMost) {
    struct Case {
        const char *text;
        uint64_t most;
        std::optional<uint64_t> want;
    };
    // The most is inclusive: 4095 passes against 4095 and 4096 does not. The last hex case is also
    // 2^64 + 1, so a wrapped result of 1 would slip under its limit.
    const Case cases[] = {
        {"0", 10, 0},
        {"4095", 4095, 4095},
        {"4096", 4095, std::nullopt},
        {"2", 1, std::nullopt},
        {"0x1", 0, std::nullopt},
        {"0x102", 0xffffffffu, 0x102},
        {"0XfF", 0xff, 0xff},
        {"0x", 0xffffffffu, std::nullopt},
        {"", 0xffffffffu, std::nullopt},
        {"12a", 0xffffffffu, std::nullopt},
        {"-1", 0xffffffffu, std::nullopt},
        {"4294967295", 0xffffffffu, 0xffffffffu},
        {"4294967296", 0xffffffffu, std::nullopt},
        {"18446744073709551615", UINT64_MAX, UINT64_MAX},
        // 2^64 + 1 wraps to 1 in 64 bits: refused, not taken for 1.
        {"18446744073709551617", UINT64_MAX, std::nullopt},
        {"0x10000000000000001", UINT64_MAX / 2, std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(clidoc::number(c.text, c.most), c.want) << c.text;
}

TEST(ClidocText, JsonStringsEscapeQuotesBackslashesAndControls) {
    EXPECT_EQ(clidoc::json_string("plain"), "\"plain\"");
    EXPECT_EQ(clidoc::json_string(std::string_view("a\"b\\c\n\x01\x1f", 8)), "\"a\\\"b\\\\c\\u000a\\u0001\\u001f\"");
    std::string out = "x:";
    // Appending keeps what the string already holds, and an empty value still gets its pair of
    // quotes.
    clidoc::append_json_string(out, "");
    EXPECT_EQ(out, "x:\"\"");
}
