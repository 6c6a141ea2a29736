/*
 * Converts the command manifest to JSON and back. Both directions walk the same nesting, commands
 * and then the arguments of each, so they must change together: a member that only one side knows
 * is lost or makes reading fail.
 */
#include "Scripting/ScriptCommandManifest.hpp"

namespace movlark {

// ordered_json keeps insertion order, so the order of these assignments is the order of the
// members in the output.
nlohmann::ordered_json ScriptCommandManifest::toJSON() const {
    nlohmann::ordered_json json;
    json["version"] = version;
    // Set up front so that a manifest without commands gives an empty array and not null.
    json["commands"] = nlohmann::ordered_json::array();
    for (const auto& command : commands) {
        nlohmann::ordered_json entry;
        entry["name"] = command.name;
        entry["description"] = command.description;
        entry["args"] = nlohmann::ordered_json::array();
        for (const auto& arg : command.args) {
            nlohmann::ordered_json argument;
            argument["name"] = arg.name;
            argument["type"] = arg.type;
            argument["optional"] = arg.optional;
            if (arg.choices) argument["choices"] = *arg.choices;
            entry["args"].push_back(std::move(argument));
        }
        entry["snippet"] = command.snippet;
        json["commands"].push_back(std::move(entry));
    }
    json["keywords"] = keywords;
    return json;
}

ScriptCommandManifest ScriptCommandManifest::fromJSON(const nlohmann::ordered_json& json) {
    ScriptCommandManifest manifest;
    // at() throws on a missing member and get() on a wrong type. The manifest is a local, so a
    // failure leaves the caller with no half-filled result.
    manifest.version = json.at("version").get<int>();
    for (const auto& entry : json.at("commands")) {
        ScriptCommandSpec command;
        command.name = entry.at("name").get<std::string>();
        command.description = entry.at("description").get<std::string>();
        for (const auto& argument : entry.at("args")) {
            std::optional<std::vector<std::string>> choices;
            // Absent and empty stay distinct: no member gives nullopt, an empty array gives an
            // empty list.
            if (argument.contains("choices"))
                choices = argument.at("choices").get<std::vector<std::string>>();
            command.args.emplace_back(argument.at("name").get<std::string>(),
                                      argument.at("type").get<std::string>(),
                                      argument.at("optional").get<bool>(), std::move(choices));
        }
        command.snippet = entry.at("snippet").get<std::string>();
        manifest.commands.push_back(std::move(command));
    }
    manifest.keywords = json.at("keywords").get<std::vector<std::string>>();
    return manifest;
}

} // namespace movlark
