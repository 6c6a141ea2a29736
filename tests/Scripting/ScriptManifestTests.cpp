/*
 * Pins the command manifest that describes the script language: its command names and keywords in
 * order, its JSON form and its texts. The tests take the manifest from ScriptEngine, either as a
 * fresh object from makeCommandManifest or through the shared commandManifest and
 * commandDescriptions. Several checks address commands by index, so they rely on the order that
 * the first test fixes. Adding, moving or rewording a command therefore means updating these
 * expectations and the golden file together.
 */
#include "Scripting/ScriptEngine.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <set>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

TEST(ScriptCommandManifest, CommandsAndKeywordsInOrder) {
    ScriptCommandManifest manifest = ScriptEngine::makeCommandManifest();
    EXPECT_EQ(manifest.version, 1);
    std::vector<std::string> names;
    for (const auto& command : manifest.commands)
        names.push_back(command.name);
    // Compared as a vector, so order matters as well as content. The positions are used further
    // down: 3 is capture-window, 4 is record and 5 is stop.
    EXPECT_EQ(names, (std::vector<std::string>{"set",
                                               "open",
                                               "focus",
                                               "capture-window",
                                               "record",
                                               "stop",
                                               "type",
                                               "click",
                                               "tap",
                                               "move",
                                               "cursor",
                                               "scroll",
                                               "key",
                                               "wait",
                                               "wait-for-idle",
                                               "run",
                                               "spotlight",
                                               "spotlight-shift",
                                               "clear-fx",
                                               "remain",
                                               "render",
                                               "clear",
                                               "resize",
                                               "intro",
                                               "outro",
                                               "dismiss-dialog",
                                               "click-button-in-dialog",
                                               "set-background",
                                               "target",
                                               "fill",
                                               "move-to",
                                               "wait-for",
                                               "browser",
                                               "navigate",
                                               "highlight",
                                               "zoom",
                                               "zoom-out"}));
    EXPECT_EQ(manifest.keywords,
              (std::vector<std::string>{
                  "region",  "crop",     "duration",    "continue", "enter", "delay",  "right",    "as",
                  "app",     "id",       "stdout",      "subtitle", "color", "button", "audio",    "window",
                  "timeout", "viewport", "show-typing", "style",    "scale", "mode",   "simulator"}));
}

TEST(ScriptCommandManifest, JSONWritesChoicesOnlyForEnumArguments) {
    // The ordered variant of the JSON type keeps members in the order they were inserted; the
    // default one would sort them by key and make the order check below meaningless.
    nlohmann::ordered_json json = ScriptEngine::makeCommandManifest().toJSON();
    std::set<std::string> withChoices;
    for (const auto& command : json.at("commands")) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : command.items())
            keys.push_back(key);
        // Exactly these four members in this order, for commands without arguments too.
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "args", "snippet"}));
        ASSERT_TRUE(command.at("args").is_array());
        for (const auto& argument : command.at("args")) {
            SCOPED_TRACE(command.at("name").get<std::string>() + " " +
                         argument.at("name").get<std::string>());
            bool isEnum = argument.at("type") == "enum";
            EXPECT_EQ(argument.contains("choices"), isEnum);
            // An argument has three members, and an enum argument has "choices" as a fourth.
            // Together with the check above, this means that a non-enum argument must leave the
            // member out instead of writing null or an empty list.
            EXPECT_EQ(argument.size(), isEnum ? 4u : 3u);
            if (isEnum)
                withChoices.insert(command.at("name").get<std::string>() + "." +
                                   argument.at("name").get<std::string>());
        }
    }
    // Names the enum arguments outright, because the loop alone would also pass if an argument
    // lost both its enum type and its choices.
    EXPECT_EQ(withChoices,
              (std::set<std::string>{"capture-window.selector", "record.audio", "scroll.direction",
                                     "spotlight.target", "spotlight-shift.target", "browser.engine",
                                     "highlight.style", "zoom.mode"}));
    // A command without arguments writes an empty array, so readers can loop over "args" without
    // testing for it.
    EXPECT_EQ(json.at("commands").at(5).at("args"), nlohmann::ordered_json::array()); // stop
    // Index 4 is record and its argument 3 is audio. The braces hold plain strings and no
    // key-value pairs, so the library builds an array from them.
    EXPECT_EQ(json.at("commands").at(4).at("args").at(3).at("choices"),
              (nlohmann::ordered_json{"system", "mic", "both"}));
}

// Goes through real text, not just the JSON object, so writing, parsing and reading back must
// together preserve the manifest.
TEST(ScriptCommandManifest, RoundTripsThroughJSONText) {
    ScriptCommandManifest manifest = ScriptEngine::makeCommandManifest();
    auto text = manifest.toJSON().dump(2);
    EXPECT_EQ(ScriptCommandManifest::fromJSON(nlohmann::ordered_json::parse(text)), manifest);
    ScriptCommandManifest changed = manifest;
    // This is the selector argument of capture-window. The arrow needs its choices to be present,
    // so the indices must keep pointing at an enum argument.
    changed.commands[3].args[0].choices->push_back("pid");
    // Shows that choices survive the conversion and take part in equality; if the comparison
    // ignored them, the check above could pass with choices lost.
    EXPECT_NE(ScriptCommandManifest::fromJSON(changed.toJSON()), manifest);
}

TEST(ScriptCommandManifest, TextsAreExact) {
    const auto& commands = ScriptEngine::commandManifest();
    // The explicit return type makes the lambda hand out a reference into the shared manifest;
    // without it the spec would be copied.
    auto find = [&](const std::string& name) -> const ScriptCommandSpec& {
        for (const auto& command : commands)
            if (command.name == name) return command;
        // A missing command ends the test with its name in the message, so the expectations below
        // never work on a wrong entry.
        throw std::runtime_error("no command " + name);
    };
    // The raw string keeps the backslash, which in snippet syntax makes the first dollar literal.
    // The second one opens placeholder 2, so accepting the defaults yields "as $win".
    EXPECT_EQ(find("capture-window").snippet, R"(capture-window app "${1:Terminal}" as \$${2:win})");
    EXPECT_EQ(find("scroll").snippet, "scroll ${1|up,down,left,right|} ${2:3}");
    EXPECT_EQ(find("set-background").description,
              R"(Composite frames over a solid hex background color (e.g. "#FF0000"))");
    EXPECT_EQ(find("tap").description,
              "Tap the iOS Simulator at a device framebuffer pixel (the coordinates simctl screenshots use). "
              "Brings the Simulator to the front, so it steals focus.");
    // Whole argument specs are compared, so position, name, type and the final flag are all fixed.
    // at() throws if the list is too short instead of reading past its end.
    EXPECT_EQ(find("record").args.at(2), ScriptArgSpec("continue", "keyword", true));
    EXPECT_EQ(find("click-button-in-dialog").args.at(0), ScriptArgSpec("button", "string", false));
    EXPECT_TRUE(find("navigate").snippet.ends_with(R"(/page}")"));
}

TEST(ScriptCommandManifest, CommandDescriptions) {
    const auto& descriptions = ScriptEngine::commandDescriptions();
    // Must come before front() and back(), which have no defined result on an empty list.
    ASSERT_EQ(descriptions.size(), 37u);
    EXPECT_EQ(descriptions.front(),
              std::make_pair(std::string("set"),
                             std::string("Set a script setting (fps, output, max-width, etc.)")));
    EXPECT_EQ(descriptions.back(),
              std::make_pair(std::string("zoom-out"), std::string("Return the zoom to 1.0")));
}

// The descriptions reach assistants through "list_commands" and editors through the manifest:
// the golden file holds each one (name TAB description per line, in manifest order).
TEST(ScriptCommandManifest, DescriptionsMatchTheGoldenFile) {
    std::ifstream golden(sourceDir() / "tests/fixtures/resources/command-descriptions.tsv");
    // Without this stop, a file that failed to open would read as having no lines and show up only
    // as a difference in size.
    ASSERT_TRUE(golden) << "missing golden file";
    std::vector<std::pair<std::string, std::string>> expected;
    for (std::string line; std::getline(golden, line);) {
        const std::size_t tab = line.find('\t');
        // A line without a tab, even a blank one, ends the test. Otherwise npos + 1 would wrap to
        // 0 and the whole line would serve as both name and description.
        ASSERT_NE(tab, std::string::npos) << line;
        // Splits at the first tab, so a description may contain further tabs but a name may not.
        expected.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    const auto& descriptions = ScriptEngine::commandDescriptions();
    // Guards the indexing below: with equal sizes, each i taken from the file is also valid for
    // the descriptions.
    ASSERT_EQ(descriptions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(descriptions[i], expected[i]);
        // The same text is reachable by two routes, the description list and the manifest, and
        // both must agree with the file at the same position.
        EXPECT_EQ(ScriptEngine::commandManifest()[i].description, expected[i].second);
    }
}

} // namespace
} // namespace movlark::test
