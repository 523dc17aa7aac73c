#include "system/memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "platform/fake/fake_os.h"
#include "system/console.h"
#include "system/process.h"

namespace kv {
namespace {

// The largest request the freshly laid-out arena grants: its one free block must exceed the
// request by more than a header.
constexpr uint16_t LARGEST_REQUEST = ARENA_BYTES - 2 * BLOCK_HEADER_BYTES - 6;

// The fake turns an unexpected end of the process (a broken chain) into a failing test.
class Arena : public ::testing::Test {
protected:
    void SetUp() override { mem_reset(); }
    void TearDown() override { mem_reset(); }
    FakeOs fake;
};

ptrdiff_t distance(const void* from, const void* to) {
    return static_cast<const uint8_t*>(to) - static_cast<const uint8_t*>(from);
}

// Blocks for records with pointers start aligned for them after blocks of any size, and give
// their whole block back: the arena is one free block again afterwards.
TEST_F(Arena, ObjectBlocksAreAlignedAndGiveTheirWholeBlockBack) {
    for (uint16_t before : {0, 1, 7, 13, 19, 25}) {
        SCOPED_TRACE(before);
        void* first = mem_alloc(before);
        void* objects = mem_alloc_objects(40);
        ASSERT_NE(objects, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(objects) % OBJECT_ALIGNMENT, 0u);
        std::memset(objects, 0xAB, 40);
        EXPECT_EQ(mem_free_objects(objects), 0);
        EXPECT_EQ(mem_free(first), 0);
        void* whole = mem_alloc(LARGEST_REQUEST);
        EXPECT_NE(whole, nullptr);
        mem_free(whole);
    }
}

TEST_F(Arena, SizesAreRoundedToSixBytesBehindASixByteHeader) {
    struct Case {
        uint16_t size;
        ptrdiff_t step;  // distance to the next block's payload
    };
    const Case cases[] = {{0, 6}, {1, 12}, {5, 12}, {6, 12}, {7, 18}, {100, 108}};
    for (const Case& c : cases) {
        mem_reset();
        void* first = mem_alloc(c.size);
        void* second = mem_alloc(1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(distance(first, second), c.step) << "size " << c.size;
    }
}

TEST_F(Arena, AFreedBlockIsReusedOnlyWhenItHasRoomToSplit) {
    void* a = mem_alloc(60);
    void* b = mem_alloc(60);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(mem_free(a), 0);

    // a's block now fits 60 bytes exactly and is passed over; so is 54, whose split would leave
    // a free block without room.
    void* again = mem_alloc(60);
    EXPECT_EQ(distance(b, again), 66);
    void* still_not = mem_alloc(54);
    EXPECT_EQ(distance(again, still_not), 66);
    void* smaller = mem_alloc(48);
    EXPECT_EQ(smaller, a);
}

TEST_F(Arena, FreeingMergesWithFreeNeighboursSoTheSpaceIsReused) {
    void* a = mem_alloc(60);
    void* b = mem_alloc(60);
    void* c = mem_alloc(60);
    void* d = mem_alloc(60);
    ASSERT_NE(d, nullptr);
    mem_free(a);
    mem_free(c);
    mem_free(b);  // a, b and c become one block: 192 bytes, room for 180 and a split
    void* merged = mem_alloc(180);
    EXPECT_EQ(merged, a);
    mem_free(merged);
    mem_free(d);  // everything is one free block again
    EXPECT_EQ(mem_alloc(LARGEST_REQUEST), a);
}

TEST_F(Arena, ExhaustionGivesNone) {
    EXPECT_EQ(mem_alloc(LARGEST_REQUEST + 1), nullptr);
    EXPECT_EQ(mem_alloc(0xFFFF), nullptr);  // rounding must not wrap to a small size
    void* whole = mem_alloc(LARGEST_REQUEST);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(mem_alloc(1), nullptr);
    EXPECT_EQ(mem_alloc(0), nullptr);
    mem_free(whole);
    EXPECT_EQ(mem_alloc(LARGEST_REQUEST), whole);
}

TEST_F(Arena, ResetLaysTheArenaOutAnew) {
    void* first = mem_alloc(100);
    mem_alloc(200);
    mem_alloc(300);
    mem_reset();
    EXPECT_EQ(mem_alloc(LARGEST_REQUEST), first);
}

// Random allocations and frees: live blocks never overlap, lie inside the arena, and keep
// their contents; once everything is freed the whole arena is one block again.
TEST_F(Arena, LiveBlocksKeepTheirContentsThroughRandomUse) {
    struct Live {
        uint8_t* data;
        uint16_t size;
        uint8_t fill;
    };
    std::mt19937 random(20240611);
    std::vector<Live> live;
    uint8_t* const base = static_cast<uint8_t*>(mem_alloc(0));  // the arena's first payload
    mem_free(base);
    const uint8_t* const end = base - BLOCK_HEADER_BYTES + ARENA_BYTES;

    for (int step = 0; step < 4000; ++step) {
        if (live.empty() || random() % 3 != 0) {
            const auto size = static_cast<uint16_t>(random() % 3000);
            auto* data = static_cast<uint8_t*>(mem_alloc(size));
            if (!data) continue;
            ASSERT_GE(data, base);
            ASSERT_LE(data + size, end);
            for (const Live& other : live)
                ASSERT_TRUE(data + size <= other.data || other.data + other.size <= data)
                    << "overlap at step " << step;
            const auto fill = static_cast<uint8_t>(random());
            std::memset(data, fill, size);
            live.push_back({data, size, fill});
        } else {
            const size_t pick = random() % live.size();
            const Live gone = live[pick];
            for (uint16_t i = 0; i < gone.size; ++i)
                ASSERT_EQ(gone.data[i], gone.fill) << "block contents changed at step " << step;
            EXPECT_EQ(mem_free(gone.data), 0);
            live.erase(live.begin() + static_cast<ptrdiff_t>(pick));
        }
    }
    for (const Live& block : live) mem_free(block.data);
    EXPECT_EQ(mem_alloc(LARGEST_REQUEST), base);
}

// Runs `action`, which must end the process with code 0; returns what reached the console.
template <class Action>
std::string output_of_ending(FakeOs& fake, Action action) {
    fake.take_output();
    try {
        action();
        ADD_FAILURE() << "the process did not end";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    return fake.take_output();
}

std::string allocation_error_line(const void* pointer) {
    char line[40];
    std::snprintf(line, sizeof line, "\r\nAllocation Error. %04x\r\n",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer) & 0xFFFF));
    return line;
}

TEST_F(Arena, FreeingWhatIsNotABlockInUseEndsTheProcess) {
    int outside = 0;
    struct Case {
        const char* what;
        void* (*prepare)(int* outside);  // returns the pointer to free
    };
    const Case cases[] = {
        {"freed twice",
         [](int*) {
             void* block = mem_alloc(10);
             mem_alloc(10);
             mem_free(block);
             return block;
         }},
        {"freed again after merging into the block before it",
         [](int*) {
             void* before = mem_alloc(10);
             void* block = mem_alloc(10);
             mem_alloc(10);
             mem_free(before);
             mem_free(block);
             return block;
         }},
        {"inside a payload, behind bytes that look like a header in use",
         [](int*) {
             auto* payload = static_cast<uint8_t*>(mem_alloc(60));
             const uint8_t header_in_use[BLOCK_HEADER_BYTES] = {0, 0, 0, 0, 1, 0};
             std::memcpy(payload + 6, header_in_use, sizeof header_in_use);
             return static_cast<void*>(payload + 12);
         }},
        {"from before a reset",
         [](int*) {
             void* block = mem_alloc(10);
             mem_reset();
             return block;
         }},
        {"not from the arena", [](int* outside) { return static_cast<void*>(outside); }},
    };
    for (const Case& c : cases) {
        mem_reset();
        void* pointer = c.prepare(&outside);
        const std::string output = output_of_ending(fake, [&] { mem_free(pointer); });
        EXPECT_NE(output.find(allocation_error_line(pointer)), std::string::npos)
            << c.what << ": " << testing::PrintToString(output);
    }
}

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_context();
        console_state() = ConsoleState{};
        std::strcpy(ctx.app_code, "KVAR");
        std::strcpy(ctx.version, "2.10");
        ctx.program_number = 4;
    }
    void TearDown() override {
        reset_run_context();
        console_state() = ConsoleState{};
    }
    FakeOs fake;
    const std::string line = "\aKVAR04: 2.10:31/26R Out Of Memory. Size Needed - 40000";
};

TEST_F(OutOfMemory, WritesTheLineOnThePlainConsoleAndEnds) {
    const std::string output = output_of_ending(fake, [] { out_of_memory(31, 40000); });
    EXPECT_EQ(ctx.work_text, line);
    EXPECT_NE(output.find("\r\n" + line + "\r\n"), std::string::npos)
        << testing::PrintToString(output);
}

void set_terminal_text(int offset, const char* text) {
    std::strcpy(reinterpret_cast<char*>(ctx.terminal_record) + offset, text);
}

// A screen whose cursor addressing reads "<at row,col>" and whose prompt attribute "<prompt>".
void set_up_screen() {
    set_terminal_text(TR_CURSOR_PREFIX, "<at ");
    set_terminal_text(TR_CURSOR_SEPARATOR, ",");
    set_terminal_text(TR_CURSOR_SUFFIX, ">");
    set_terminal_text(TR_ATTRIBUTES + TR_FIELD_WIDTH, "<prompt>");
    ctx.terminal_record[TR_ROW_FIRST] = 'Y';
    ctx.terminal_record[TR_COORD_FORM] = 2;
    ctx.console_ready = true;
}

TEST_F(OutOfMemory, WritesTheLineOnTheMessageLineOnceTheScreenIsSetUp) {
    set_up_screen();
    const std::string output = output_of_ending(fake, [] { out_of_memory(31, 40000); });
    const size_t shown = output.find("<at 23,00><prompt>" + line);
    ASSERT_NE(shown, std::string::npos) << testing::PrintToString(output);
    EXPECT_NE(output.rfind("<at 23,00>  ", shown), std::string::npos) << "line 23 not cleared first";
}

// A window that ran out of room for its buffer (or any window open then) does not take the
// line: it stands on line 23 of the screen, whole.
TEST_F(OutOfMemory, WritesTheLineOnTheScreensMessageLineWhileAWindowIsOpen) {
    set_up_screen();
    terminal_number();  // established before the window opens, as in a running program
    mem_reset();
    ASSERT_EQ(open_window(5, 20, 6, 30, ATTR_WINDOW), 0);
    const std::string output = output_of_ending(fake, [] { out_of_memory(31, 40000); });
    EXPECT_NE(output.find("<at 23,00><prompt>" + line), std::string::npos)
        << testing::PrintToString(output);
    mem_reset();
}

}  // namespace
}  // namespace kv
