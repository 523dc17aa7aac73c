// What the screen and the report sources (sources/screen_source.h, sources/report_source.h) share
// besides the field form: the program line that opens the forms of a program, the reading of a
// source by a table of statements, and compiling and decompiling a whole format file.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sources/field_form.h"
#include "sources/source_text.h"

namespace kv {

// "program APP NUMBER" in the sources of application `app` (`what`: "screens", "reports"):
// the program number, 0-99, which `given` must not know yet.
bool parse_program_line(const SourceLine& line, const std::string& app, const char* what,
                        const std::function<bool(long)>& given, long* program,
                        std::string* error);

// A statement of a source: its first word and the routine that reads its line.
template <typename Parser>
struct FormStatement {
    const char* word;
    bool (*parse)(const SourceLine& line, Parser& parser, std::string* error);
};

// Reads each line with the routine of its statement; false at the first fault, or at a line of
// no statement of the table (`what`: "screen source", "report source").
template <typename Parser, size_t N>
bool parse_statements(const std::vector<SourceLine>& lines,
                      const FormStatement<Parser> (&statements)[N], Parser& parser,
                      const char* what, std::string* error) {
    for (const SourceLine& line : lines) {
        const auto statement =
            std::find_if(std::begin(statements), std::end(statements),
                         [&](const FormStatement<Parser>& s) { return line.words[0] == s.word; });
        if (statement == std::end(statements)) {
            return source_fault(
                line, "\"" + line.words[0] + "\" is no statement of a " + what, error);
        }
        if (!statement->parse(line, parser, error)) return false;
    }
    return true;
}

// The routines of one kind of format file and its sources.
template <typename Item>
struct FormFileKind {
    const char* name;  // as errors name the file: "screen format file"
    bool (*parse)(const std::vector<SourceLine>& lines, const std::string& app,
                  const FormDictionary& dictionary, std::vector<Item>* items, std::string* error);
    std::string (*source_text)(const std::string& app, const std::vector<Item>& items);
    int16_t (*write)(const std::string& path, const std::vector<Item>& items);
    int16_t (*read)(const std::string& path, std::vector<Item>* items);
    int16_t damaged;  // the reader's result for a damaged file
};

// Compiles the sources of one application into the format file (replacing it); false with
// `error` set.
template <typename Item>
bool compile_form_file(const FormFileKind<Item>& kind,
                       const std::vector<std::string>& source_paths, const std::string& app,
                       const FormDictionary& dictionary, const std::string& file_path,
                       std::string* error) {
    std::vector<Item> items;
    for (const std::string& path : source_paths) {
        std::vector<SourceLine> lines;
        if (!read_source(path, &lines, error) ||
            !kind.parse(lines, app, dictionary, &items, error)) {
            return false;
        }
    }
    if (int16_t status = kind.write(file_path, items); status != 0) {
        *error = file_path + ": cannot be written (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

// Reads the format file of application `app` back into source text; false with `error` set.
template <typename Item>
bool decompile_form_file(const FormFileKind<Item>& kind, const std::string& file_path,
                         const std::string& app, std::string* source, std::string* error) {
    std::vector<Item> items;
    const int16_t status = kind.read(file_path, &items);
    if (status == kind.damaged) {
        *error = file_path + ": not a " + kind.name + ", or damaged";
        return false;
    }
    if (status != 0) {
        *error = file_path + ": cannot be read (status " + std::to_string(status) + ")";
        return false;
    }
    *source = kind.source_text(app, items);
    return true;
}

}  // namespace kv
