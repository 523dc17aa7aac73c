/*
 * Gives fixed results whatever dictionary or path it is passed: false from the source readers, -1
 * for a status or key length, and empty text or lists. Output parameters are not written, so they
 * keep their earlier contents.
 */
#include "util/dictionary_source.h"

namespace kv {

bool compile_dictionary(const std::vector<SourceLine>&, Dictionary*, std::string*) {
    return false;  // PLACEHOLDER
}

bool read_dictionary_source(const std::string&, Dictionary*, std::string*) {
    return false;  // PLACEHOLDER
}

std::string dictionary_source_text(const Dictionary&) {
    return {};  // PLACEHOLDER
}

std::vector<FileSpec> registry_file_specs(const Dictionary&) {
    return {};  // PLACEHOLDER
}

int16_t write_dictionary_registry(const std::string&, const Dictionary&) {
    return -1;  // PLACEHOLDER
}

int16_t read_dictionary_registry(const std::string&, Dictionary*, std::string*) {
    return -1;  // PLACEHOLDER
}

// The three look-ups return a null pointer, which callers must test before use.
const DictionaryFile* dictionary_file(const Dictionary&, int) {
    return nullptr;  // PLACEHOLDER
}

const DictionaryField* dictionary_field(const Dictionary&, int, int, int) {
    return nullptr;  // PLACEHOLDER
}

const DictionaryFile* indexed_data_file(const Dictionary&, int) {
    return nullptr;  // PLACEHOLDER
}

int index_key_length(const DictionaryFile&) {
    return -1;  // PLACEHOLDER
}

// Returns a value-initialised shape that does not depend on the file passed.
IndexFileShape index_file_shape(const DictionaryFile&) {
    return {};  // PLACEHOLDER
}

}  // namespace kv
