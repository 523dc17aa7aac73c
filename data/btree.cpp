/*
 * Every routine here gives a fixed answer without reading its arguments: the two header converters
 * leave their output as it was, the file and key operations report -1, the geometry check says
 * false and alloc_node yields 0.
 */
#include "data/btree.h"

namespace kv {

void load_index_header(const uint8_t*, IndexHeader*) {}  // PLACEHOLDER
void store_index_header(const IndexHeader&, uint8_t*) {}  // PLACEHOLDER
int16_t read_index_header(IndexHeader*, int16_t) { return -1; }  // PLACEHOLDER
int16_t write_index_header(const IndexHeader&, int16_t) { return -1; }  // PLACEHOLDER
bool index_geometry_valid(const IndexHeader&, int) { return false; }  // PLACEHOLDER
int32_t alloc_node(const IndexHeader&, int16_t, int16_t) { return 0; }  // PLACEHOLDER
int16_t btree_insert(const uint8_t*, int16_t) { return -1; }  // PLACEHOLDER
int16_t btree_delete(uint8_t*, int16_t) { return -1; }  // PLACEHOLDER
int32_t find_key(uint8_t*, int16_t, int16_t, int16_t) { return -1; }  // PLACEHOLDER

}  // namespace kv
