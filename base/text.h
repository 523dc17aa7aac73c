// Small conversions of stored and typed texts shared by every layer.
#pragma once

namespace kv {

// "a".."z" to "A".."Z"; every other key stays.
int upper_key(int key);

// Converts "a".."z" to "A".."Z" in place; every other byte stays. Returns `text`.
char* to_upper_text(char* text);

// True when the text is empty or nothing but blanks.
bool is_blank(const char* text);

// The value of the first `count` characters of `text`, read as far as a sign and digits go
// ("7/" gives 7, "-1" gives -1, "AB" gives 0): how program numbers and date parts are read.
int digits_value(const char* text, int count);

}  // namespace kv
