/*
 * Turns result codes into readable text and helps functions that report failure as false plus a
 * message. The table is searched in order and the first match wins, so each code needs just one
 * row.
 */
#include "files/result_text.h"

#include "base/result_codes.h"

namespace kv {

namespace {

struct ResultName {
    int16_t code;
    const char* text;
};

constexpr ResultName RESULT_NAMES[] = {
    {RC_NOT_FOUND, "not found"},
    {RC_EXISTS, "already exists"},
    {RC_DISK_FULL, "disk full"},
    {RC_SHORT, "short transfer (the file ends early)"},
    {RC_LOCKED, "locked by another console"},
    {RC_DENIED, "access denied or in use by another console"},
    {RC_BAD_PATH, "bad path"},
    {RC_UNKNOWN, "unexpected failure"},
    {RC_BAD_HANDLE, "bad handle or an index file not open"},
    {RC_TOO_MANY, "too many open files"},
    {RC_FILE_FULL, "file full"},
    {RC_INDEX_DAMAGED, "index damaged"},
    {RC_KEY_NOT_FOUND, "key not found"},
    {RC_BAD_RECNO, "bad record number"},
    {RC_NO_FIELD, "field missing from the dictionary"},
    {RC_NO_LAYOUT, "record layout missing from the dictionary"},
};

}  // namespace

std::string result_text(int16_t code) {
    for (const ResultName& name : RESULT_NAMES)
        if (name.code == code) return std::string(name.text) + " (" + std::to_string(code) + ")";
    // Codes without a row, such as RC_OK, still give a usable text: 0 becomes "result 0".
    return "result " + std::to_string(code);
}

// Returns false so that a caller can store the reason and fail in one return statement; error must
// not be null.
bool refuse(std::string* error, std::string why) {
    *error = std::move(why);
    return false;
}

}  // namespace kv
