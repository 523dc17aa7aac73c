// An index file for B-tree tests, made with the installation's writer and opened directly with
// svc_open (the file control entry filled by hand, record length = node size). Keys are built
// from a number v: the field part holds v big-endian in its last four bytes, and the record
// number is v, so find_key answers v.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/index_file.h"
#include "records/btree.h"
#include "system/file_control.h"
#include "system/sys_service.h"
#include "tests/support/data_fixture.h"
#include "tools/checker.h"

namespace kv::test {

struct IndexShape {
    int16_t key_length = 8;
    int16_t max_keys = 4;
    int32_t capacity = 64;
    int16_t max_height = 8;
    uint16_t node_size = 256;  // more than M keys need, as real index files have
};

using Key = std::vector<uint8_t>;

inline Key make_key(uint32_t v, int key_length = 8) {
    Key key(static_cast<size_t>(key_length), 0);
    store_be32(key.data() + key_length - 8, v);
    store_be32(key.data() + key_length - 4, v);
    return key;
}

inline uint32_t key_value(const uint8_t* key, int key_length) {
    return load_be32(key + key_length - 8);
}

class IndexFile {
public:
    IndexFile(DataFixture& data, const IndexShape& shape, int file_number = 4)
        : shape(shape), path(data.data_path(file_number)) {
        const IndexFileShape file{shape.node_size, shape.key_length, shape.max_keys,
                                  shape.max_height, shape.capacity};
        EXPECT_EQ(create_index_file(path.c_str(), file), 0);
        handle = open(path, file_number, shape.node_size);
        file_control_number = file_number;
    }
    ~IndexFile() { svc_close(handle); }

    // Closes the handle and opens the file anew, as a process that comes to the file after it
    // was changed behind the index's back (a damage planted in a test) would find it: without
    // the nodes an earlier open kept.
    void reopen() {
        svc_close(handle);
        handle = open(path, file_control_number, shape.node_size);
    }

    // Opens the file on a new handle with its file control entry filled in.
    static int16_t open(const std::string& path, int file_number, uint16_t node_size) {
        std::string name = path;
        int16_t h = -1;
        EXPECT_EQ(svc_open(name.data(), OPEN_SHARED, &h), 0) << path;
        FileControl& control = file_control(h);
        control = FileControl{};
        control.record_length = node_size;
        control.file_number = static_cast<uint8_t>(file_number);
        std::snprintf(control.app_code, sizeof control.app_code, "KVAR");
        std::snprintf(control.company_code, sizeof control.company_code, "01");
        control.kind = 'I';
        return h;
    }

    IndexHeader header() const {
        IndexHeader h;
        EXPECT_EQ(read_index_header(&h, handle), 0);
        return h;
    }

    std::vector<uint8_t> node(int32_t number) const {
        std::vector<uint8_t> bytes(shape.node_size);
        EXPECT_EQ(svc_read(bytes.data(), number, static_cast<int16_t>(shape.node_size), handle), 0);
        return bytes;
    }
    void put_node(int32_t number, const std::vector<uint8_t>& bytes) const {
        EXPECT_EQ(svc_write(bytes.data(), number, static_cast<int16_t>(shape.node_size), handle),
                  0);
    }

    int16_t insert(uint32_t v) const {
        return btree_insert(make_key(v, shape.key_length).data(), handle);
    }
    int16_t remove(uint32_t v, Key* left_in_buffer = nullptr) const {
        Key key = make_key(v, shape.key_length);
        const int16_t rc = btree_delete(key.data(), handle);
        if (left_in_buffer != nullptr) *left_in_buffer = key;
        return rc;
    }
    void insert_all(std::initializer_list<uint32_t> values) const {
        for (uint32_t v : values) ASSERT_EQ(insert(v), 0) << "insert " << v;
    }

    // The tree as nested brackets of key values: "[[10 20] 30 [40 50]]".
    std::string dump() const {
        const IndexHeader h = header();
        return h.height == 0 ? "[]" : dump_node(h.root, 1, h.height);
    }

    Findings structure() const {
        Findings findings;
        check_index(handle, findings);
        return findings;
    }

    IndexShape shape;
    std::string path;
    int16_t handle = -1;
    int file_control_number = 4;

private:
    std::string dump_node(uint32_t number, int depth, int height) const {
        if (number < 1 || number > static_cast<uint32_t>(shape.capacity))
            return "<" + std::to_string(number) + ">";
        const std::vector<uint8_t> bytes = node(static_cast<int32_t>(number));
        const int n = node_count(bytes.data());
        if (n > shape.max_keys) return "<count " + std::to_string(n) + ">";
        std::string text = "[";
        for (int i = 0; i <= n; ++i) {
            if (depth < height) {
                if (i > 0) text += ' ';
                text += dump_node(node_child(bytes.data(), i, shape.key_length), depth + 1, height);
            }
            if (i == n) break;
            if (depth < height || i > 0) text += ' ';
            text += std::to_string(
                key_value(node_key(bytes.data(), i + 1, shape.key_length), shape.key_length));
        }
        return text + "]";
    }
};

}  // namespace kv::test
