// The option parser: options anywhere, values from the next argument, "--", cut strings.
#include <gtest/gtest.h>

#include <functional>

#include "extract/EngineOptions.h"

namespace {

// One parse run: the argument vector going in, whether parsing succeeds, the arguments left once
// options and their values are removed, and checks on the options it filled.
struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  bool ok;
  std::vector<std::string> rest;
  std::function<void(const EngineOptions&)> check;
};

TEST(EngineOptionsTest, Parse) {
  // Options and their values are taken out wherever they stand, and a value is always the next
  // argument even when it starts with a dash, as -2 does; unset, firstPage stays 1 and lastPage 0.
  const ParseCase cases[] = {
      {"OptionsAnywhere",
       {"prog", "in.pdf", "-q", "out", "-f", "3", "-noframes"},
       true,
       {"prog", "in.pdf", "out"},
       [](const EngineOptions& o) {
         EXPECT_TRUE(o.quiet);
         EXPECT_TRUE(o.noFrames);
         EXPECT_EQ(o.firstPage, 3);
         EXPECT_EQ(o.lastPage, 0);
       }},
      {"NegativeIntegerAndReal",
       {"prog", "-l", "-2", "-zoom", "2.5e0", "x"},
       true,
       {"prog", "x"},
       [](const EngineOptions& o) {
         EXPECT_EQ(o.lastPage, -2);
         EXPECT_DOUBLE_EQ(o.zoom, 2.5);
       }},
      {"DoubleDashEndsOptions",
       {"prog", "-i", "--", "-q", "file"},
       true,
       {"prog", "-q", "file"},
       [](const EngineOptions& o) {
         // The double dash ends option parsing and is itself removed, so a later -q stays an
         // argument; an unknown option is likewise kept as an argument.
         EXPECT_TRUE(o.ignoreImages);
         EXPECT_FALSE(o.quiet);
       }},
      {"UnknownOptionStaysAnArgument",
       {"prog", "-x", "a"},
       true,
       {"prog", "-x", "a"},
       [](const EngineOptions&) {}},
      {"StringsAreCutToTheirBuffers",
       {"prog", "-upw", std::string(40, 'u'), "-enc", std::string(200, 'e'), "-opw", "", "f"},
       true,
       {"prog", "f"},
       [](const EngineOptions& o) {
         // A 40-character password is cut to 32 and a 200-character encoding to 127, while an
         // empty argument is accepted as an empty value.
         EXPECT_EQ(o.userPassword, std::string(32, 'u'));
         EXPECT_EQ(o.textEncoding, std::string(127, 'e'));
         EXPECT_EQ(o.ownerPassword, "");
       }},
      {"IntegerThatIsNoNumberFails",
       {"prog", "-f", "x1", "a"},
       false,
       {"prog", "x1", "a"},
       [](const EngineOptions& o) { EXPECT_EQ(o.firstPage, 1); }},
      {"ValueMissingAtTheEndFails",
       {"prog", "a", "-upw"},
       false,
       {"prog", "a"},
       [](const EngineOptions&) {}},
      {"HelpAndVersionFlags",
       {"prog", "-h", "-help", "-v"},
       true,
       {"prog"},
       [](const EngineOptions& o) {
         EXPECT_TRUE(o.printHelp);
         EXPECT_TRUE(o.printHelpLong);
         EXPECT_TRUE(o.printVersion);
       }},
  };
  // On failure the option is still removed, but a value that is no number stays among the
  // arguments and the field keeps its default; an option missing its value at the end is just
  // dropped. Each case copies its arguments because parsing edits the vector in place.
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    EngineOptions options;
    EXPECT_EQ(ParseEngineOptions(args, options), c.ok);
    EXPECT_EQ(args, c.rest);
    c.check(options);
  }
}

}  // namespace
