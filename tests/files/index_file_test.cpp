/*
 * Creates index files from a five-number shape and compares the stored bytes: a header node first,
 * then free nodes filled with 0xFF. The refused shapes mark the limits, and the accepted ones show
 * that a second call replaces the first file.
 */
#include "files/index_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/result_codes.h"
#include "tests/support/data_fixture.h"
#include "tests/support/file_contents.h"

namespace kv::test {
namespace {

TEST(IndexFile, EmptyIndexHasItsHeaderAndEveryNodeFree) {
    DataFixture data;
    const std::string path = data.data_path(4);
    ASSERT_EQ(create_index_file(path.c_str(), {64, 10, 4, 6, 3}), 0);
    const std::vector<uint8_t> bytes = file_contents(path);
    // Capacity 3 plus the header node makes 4 nodes of 64 bytes.
    ASSERT_EQ(bytes.size(), 4u * 64);
    const std::vector<uint8_t> header = {
        0, 0, 0, 1, 0, 0, 0, 0,  0, 0, 0, 3, 0,   0, 0, 0,  // hint, in use, capacity
        0, 0, 0, 0, 0, 0, 0, 10, 0, 4, 0, 6, 'N', 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 32), header);
    for (size_t i = 32; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;
    for (size_t i = 64; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0xFF) << i;
}

TEST(IndexFile, ShapesTheTreeCannotUseAreRefused) {
    DataFixture data;
    const std::string path = data.data_path(4);
    // This sum is 62, so node size 61 is refused below and 62 accepted. For (4, 2) the same sum is
    // 6 + 2 * 8 = 22, and the minimum of 32 applies.
    EXPECT_EQ(node_size_for(10, 4), 6 + 4 * 14);
    EXPECT_EQ(node_size_for(4, 2), 32) << "never smaller than the header";
    const IndexFileShape refused[] = {
        {61, 10, 4, 8, 5},  // one byte short of four keys
        {62, 10, 1, 8, 5},  // fewer than two keys a node
        {62, 10, 4, 9, 5},  // taller than eight levels
        {62, 10, 4, 0, 5},
    };
    for (const IndexFileShape& shape : refused)
        EXPECT_EQ(create_index_file(path.c_str(), shape), RC_INDEX_DAMAGED);
    EXPECT_EQ(create_index_file(path.c_str(), {62, 10, 4, 8, 5}), 0);
    EXPECT_EQ(create_index_file(path.c_str(), {62, 10, 4, 8, 2}), 0)
        << "an existing file is replaced";
    // Capacity 2 plus the header; leftovers of the previous file would make it 6 nodes long.
    EXPECT_EQ(file_contents(path).size(), 3u * 62);
}

}  // namespace
}  // namespace kv::test
