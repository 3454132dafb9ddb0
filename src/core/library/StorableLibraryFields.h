#pragma once

// What writing a library file and telling whether a script would be written as before share: the order of
// the records' fields and the writing of one script. StorableLibrary.cpp writes the file,
// StorableLibraryReuse.cpp decides which scripts are copied from the earlier file.
#include "library/LibraryTextWriter.h"
#include "library/StorableLibrary.h"

#include <QList>

#include <string>
#include <vector>

namespace quillora::storablelibrary {

// The fields of a record in the order the file holds them (its keys sorted), each a key and a member: writing a
// record and telling whether two records write alike both go through these lists.
template <typename Visit> void appearanceFields(Visit&& visit) {
    visit("background_color_name", &ScriptAppearance::backgroundColorName);
    visit("font_point_size", &ScriptAppearance::fontPointSize);
    visit("speed_multiplier", &ScriptAppearance::speedMultiplier);
    visit("text_color_name", &ScriptAppearance::textColorName);
}

template <typename Visit> void scriptFields(Visit&& visit) {
    visit("appearance", &ScriptDocument::appearance);
    visit("content", &ScriptDocument::content);
    visit("createdAt", &ScriptDocument::createdAt);
    visit("id", &ScriptDocument::id);
    visit("modifiedAt", &ScriptDocument::modifiedAt);
    visit("server_extra_fields", &ScriptDocument::serverExtraFields);
    visit("syncState", &ScriptDocument::syncState);
    visit("title", &ScriptDocument::title);
    visit("version", &ScriptDocument::version);
}

// What nlohmann's dump(2) writes for the server's extra fields.
[[nodiscard]] std::string dumped(const JSONValue::Object& fields);
// Writes one script as the value of the current member or element.
void writeScript(librarytext::PrettyWriter& out, const ScriptDocument& script);
// Writes the scripts as elements of the current array, recording where each lies in spans when given. A run of
// scripts alike in every byte to a run of the earlier file's is copied from there.
void writeScripts(librarytext::PrettyWriter& out, const QList<ScriptDocument>& scripts, std::vector<ScriptSpan>* spans,
                  const EarlierLibraryFile* earlier);

} // namespace quillora::storablelibrary
