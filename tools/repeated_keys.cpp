/*
 * Finds the earliest row that repeats a key by an external merge sort. add_key fills a run in
 * memory and spills it, sorted, when it is full; first_repeat then merges the runs through a heap
 * of cursors, so equal keys come out next to each other and comparing with the previous entry is
 * enough. Call first_repeat once, after the last add_key, as it uses up the run in memory.
 */
#include "tools/repeated_keys.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <tuple>

#include "base/result_codes.h"

namespace kv {

namespace {

// Keys read back from one spilled run at a time.
constexpr size_t MERGE_BLOCK_ENTRIES = 32;

std::string_view key_of(const KeyEntry& entry) { return {entry.key, entry.length}; }

bool same_key(const KeyEntry& a, const KeyEntry& b) {
    return a.slot == b.slot && key_of(a) == key_of(b);
}

// Slot, then key, then row: a key's rows come together, the earliest first.
bool entry_before(const KeyEntry& a, const KeyEntry& b) {
    return std::forward_as_tuple(a.slot, key_of(a), a.row) <
           std::forward_as_tuple(b.slot, key_of(b), b.row);
}

int16_t spill_run(RepeatedKeys* keys) {
    if (!keys->spill) {
        keys->spill = std::make_unique<SpillFile>();
        const int16_t rc = create_spill_file(keys->spill.get());
        if (rc != RC_OK) return rc;
    }
    std::sort(keys->run.begin(), keys->run.end(), entry_before);
    // Entries go out as raw bytes, so KeyEntry must stay free of pointers and owning members.
    const int16_t rc =
        append_spill(keys->spill.get(), keys->run.data(), keys->run.size() * sizeof(KeyEntry));
    if (rc != RC_OK) return rc;
    // The end of this run is also the start of the next, so one offset a run is enough for
    // first_repeat.
    keys->spilled_runs.push_back(keys->spill->size);
    keys->run.clear();
    return RC_OK;
}

// One sorted run being merged: the block of it in memory and where the rest lies.
struct RunCursor {
    std::vector<KeyEntry> block;
    size_t at = 0;
    int64_t next = 0;  // offset of the rest in the scratch file
    int64_t end = 0;
};

int16_t refill(SpillFile* spill, RunCursor* cursor) {
    const auto left = static_cast<size_t>(cursor->end - cursor->next) / sizeof(KeyEntry);
    cursor->block.resize(std::min(left, MERGE_BLOCK_ENTRIES));
    cursor->at = 0;
    const size_t bytes = cursor->block.size() * sizeof(KeyEntry);
    // Nothing left: the block stays empty, which marks the run as finished. Returning here also
    // keeps `spill` untouched, as it is null when no run was spilled.
    if (bytes == 0) return RC_OK;
    const int16_t rc = read_spill(spill, cursor->next, cursor->block.data(), bytes);
    cursor->next += static_cast<int64_t>(bytes);
    return rc;
}

// Keeps the earliest row that repeats a key of the rows before it.
void note_repeat(const KeyEntry& entry, KeyRepeat* repeat) {
    // Rows count from 1, since 0 stands for no repeat yet. Keys arrive in key order, not row
    // order, so a later key can still bring an earlier row.
    if (repeat->row != 0 &&
        std::tie(repeat->row, repeat->slot) <= std::tie(entry.row, entry.slot))
        return;
    repeat->row = entry.row;
    repeat->line = entry.line;
    repeat->slot = entry.slot;
    repeat->key.assign(key_of(entry));
}

}  // namespace

int16_t add_key(RepeatedKeys* keys, uint8_t slot, std::string_view key, int32_t row,
                int32_t line) {
    // A key longer than the entry's array is cut to it and compared by that part alone.
    KeyEntry entry{row, line, static_cast<uint16_t>(std::min(key.size(), sizeof entry.key)), slot,
                   {}};
    std::memcpy(entry.key, key.data(), entry.length);
    keys->run.push_back(entry);
    return keys->run.size() < keys->run_entries ? int16_t{RC_OK} : spill_run(keys);
}

int16_t first_repeat(RepeatedKeys* keys, KeyRepeat* repeat) {
    *repeat = KeyRepeat{};
    std::vector<RunCursor> cursors;
    if (keys->spilled_runs.empty()) {
        std::sort(keys->run.begin(), keys->run.end(), entry_before);
        // With both offsets 0 the cursor has nothing to refill from, so the merge below treats the
        // run in memory like a spilled one.
        cursors.push_back({std::move(keys->run), 0, 0, 0});
        keys->run.clear();
    } else {
        int16_t rc = keys->run.empty() ? int16_t{RC_OK} : spill_run(keys);
        int64_t start = 0;
        for (const int64_t end : keys->spilled_runs) {
            cursors.push_back({{}, 0, start, end});
            start = end;
            if (rc == RC_OK) rc = refill(keys->spill.get(), &cursors.back());
        }
        if (rc != RC_OK) return rc;
    }
    const auto later = [&cursors](size_t a, size_t b) {
        // The arguments are swapped because priority_queue puts the greatest on top, and the merge
        // needs the earliest. The heap reads the cursors while it orders them, so a cursor is
        // moved on only while its index is out of the heap.
        return entry_before(cursors[b].block[cursors[b].at], cursors[a].block[cursors[a].at]);
    };
    std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heads(later);
    for (size_t c = 0; c < cursors.size(); ++c)
        if (!cursors[c].block.empty()) heads.push(c);
    KeyEntry previous{};
    bool first = true, repeated = false;
    while (!heads.empty()) {
        const size_t c = heads.top();
        heads.pop();
        RunCursor& cursor = cursors[c];
        const KeyEntry entry = cursor.block[cursor.at];
        // Only the second row of a key is the one the check across rows would meet first.
        const bool again = !first && same_key(entry, previous);
        // If one key is in rows 2, 7 and 9 and the next in rows 3 and 5, row 7 is noted first and
        // row 5 then replaces it; row 9 is passed over.
        if (again && !repeated) note_repeat(entry, repeat);
        repeated = again;
        previous = entry;
        first = false;
        if (++cursor.at == cursor.block.size()) {
            const int16_t rc = refill(keys->spill.get(), &cursor);
            if (rc != RC_OK) return rc;
        }
        if (!cursor.block.empty()) heads.push(c);
    }
    return RC_OK;
}

}  // namespace kv
