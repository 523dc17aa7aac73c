// The chain of an owner's records on a small member file: finding the place of a number, linking
// in order, moving a member to the place of a new number, unlinking and deleting the whole chain;
// and the numbered page of the chain with its rolling, its gap closing and its move after an add.
#include "maintenance/record_chain.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/result_codes.h"
#include "records/field_access.h"
#include "records/record_file.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "maintenance/chain_page.h"
#include "maintenance/maintenance.h"
#include "screen/screen_format.h"
#include "system/file_control.h"
#include "tests/screen/form_fixture.h"
#include "tests/support/foreign_lock.h"
#include "tools/checker.h"

namespace kv {
namespace {

enum : uint16_t { OWNER = 69, NEXT = 70, PREVIOUS = 71, NUMBER = 153 };
constexpr ChainLinks LINKS{1, 54, 55, test::TEST_FILE, OWNER, NEXT, PREVIOUS, "member"};
constexpr int32_t OWNER_RECORD = 7;
constexpr int32_t CAPACITY = 40;

using Numbers = std::vector<int>;

// Adds a member of `owner` with the number at its place in the chain; 0, -1 when the number is
// taken, or the failure of the add.
int16_t add_member(RecordChain& chain, int32_t owner, uint8_t number) {
    if (find_chain_place(chain, NUMBER, number)) return -1;
    clear_record_buffer(RECORD_DATA, chain.handle);
    put_numeric_field(RECORD_DATA, NUMBER, number, chain.handle);
    put_numeric_field(RECORD_DATA, OWNER, owner, chain.handle);
    return link_chain_record(chain, true);
}

// The numbers in chain order from the first member, with each member's owner and back link and
// the chain's last checked: -1 ends the numbers where a link does not hold.
Numbers chain_numbers(const RecordChain& chain, int32_t owner) {
    Numbers found;
    int32_t previous = 0;
    std::set<int32_t> seen;
    for (int32_t member = chain.first; member != 0;) {
        const int32_t at = member;
        if (!seen.insert(member).second ||
            record_op(RECORD_DATA, &member, chain.handle, OP_GET) != 0 ||
            numeric_field(RECORD_DATA, OWNER, chain.handle) != owner ||
            numeric_field(RECORD_DATA, PREVIOUS, chain.handle) != previous) {
            found.push_back(-1);
            return found;
        }
        found.push_back(static_cast<int>(numeric_field(RECORD_DATA, NUMBER, chain.handle)));
        previous = at;
        member = static_cast<int32_t>(numeric_field(RECORD_DATA, NEXT, chain.handle));
    }
    if (chain.last != previous) found.push_back(-1);
    return found;
}

struct ChainTest : ::testing::Test, test::FormFixture {
    ChainTest() {
        members = open_data_file({{OWNER, 'L', 4}, {NEXT, 'L', 4}, {PREVIOUS, 'L', 4},
                                  {NUMBER, 'Y', 1}},
                                 test::TEST_FILE, CAPACITY);
        chain = chain_on(members, LINKS);
    }

    // Adds a member with the number at its place; its record number.
    int32_t add(uint8_t number) {
        EXPECT_EQ(add_member(chain, OWNER_RECORD, number), 0) << int{number};
        return chain.current;
    }
    void add_all(const std::vector<int>& numbers) {
        for (int number : numbers) add(static_cast<uint8_t>(number));
    }

    double field(int32_t record, uint16_t number) {
        EXPECT_EQ(record_op(RECORD_DATA, &record, members, OP_GET), 0);
        return numeric_field(RECORD_DATA, number, members);
    }

    Numbers numbers() const { return chain_numbers(chain, OWNER_RECORD); }

    // The member with the number (0 when there is none).
    int32_t member_numbered(int number) {
        for (int32_t member = chain.first; member != 0;) {
            if (field(member, NUMBER) == number) return member;
            member = static_cast<int32_t>(numeric_field(RECORD_DATA, NEXT, members));
        }
        return 0;
    }

    int32_t records_in_use() {
        FileHeader header;
        EXPECT_EQ(read_file_header(&header, members), 0);
        return header.live_count;
    }

    int16_t members = -1;
    RecordChain chain;
};

TEST_F(ChainTest, MembersGoInNumberOrderAndATakenNumberIsFound) {
    add(5);
    const int32_t two = add(2);
    const int32_t nine = add(9);
    EXPECT_EQ(numbers(), (Numbers{2, 5, 9}));
    EXPECT_EQ(chain.first, two);
    EXPECT_EQ(chain.last, nine);

    EXPECT_TRUE(find_chain_place(chain, NUMBER, 5));
    const struct {
        uint8_t number;
        int32_t after;
    } places[] = {{1, 0}, {3, two}, {7, member_numbered(5)}, {200, nine}};
    for (const auto& place : places) {
        EXPECT_FALSE(find_chain_place(chain, NUMBER, place.number));
        EXPECT_EQ(chain.insertion, place.after) << int{place.number};
    }
}

TEST_F(ChainTest, NumbersCompareAsUnsignedBytes) {
    add_all({200, 3, 130});
    EXPECT_EQ(numbers(), (Numbers{3, 130, 200}));
}

TEST_F(ChainTest, AMovedMemberTakesThePlaceOfItsNewNumberAmongTheOthers) {
    const struct {
        Numbers before;
        int from;
        int to;
        Numbers after;
    } cases[] = {
        {{2, 5, 9}, 5, 7, {2, 7, 9}},   {{2, 5, 9}, 5, 1, {1, 2, 9}},
        {{2, 5, 9}, 5, 12, {2, 9, 12}}, {{2, 5, 9}, 2, 3, {3, 5, 9}},
        {{2, 5, 9}, 9, 1, {1, 2, 5}},   {{2, 5, 9}, 2, 10, {5, 9, 10}},
        {{4}, 4, 200, {200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        delete_chain(chain);
        add_all(c.before);
        chain.current = member_numbered(c.from);
        field(chain.current, NUMBER);
        put_numeric_field(RECORD_DATA, NUMBER, c.to, members);
        ASSERT_EQ(move_chain_record(chain, NUMBER), 0);
        EXPECT_EQ(numbers(), c.after);
        EXPECT_EQ(member_numbered(c.to), chain.current) << "the same record moved";
    }
}

TEST_F(ChainTest, UnlinkingJoinsTheNeighboursAndMovesTheEnds) {
    const struct {
        int removed;
        Numbers after;
    } cases[] = {{5, {2, 9}}, {2, {5, 9}}, {9, {2, 5}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        delete_chain(chain);
        add_all({2, 5, 9});
        chain.current = member_numbered(c.removed);
        ASSERT_EQ(unlink_chain_record(chain), 0);
        EXPECT_EQ(numbers(), c.after);
        EXPECT_EQ(records_in_use(), 2);
    }
    chain.current = chain.first;
    ASSERT_EQ(unlink_chain_record(chain), 0);
    chain.current = chain.first;
    ASSERT_EQ(unlink_chain_record(chain), 0);
    EXPECT_EQ(chain.first, 0);
    EXPECT_EQ(chain.last, 0);
    EXPECT_EQ(records_in_use(), 0);
}

TEST_F(ChainTest, DeletingTheChainFreesEveryMember) {
    add_all({3, 1, 4, 15, 9});
    ASSERT_EQ(records_in_use(), 5);
    EXPECT_EQ(delete_chain(chain), 0);
    EXPECT_EQ(chain.first, 0);
    EXPECT_EQ(chain.last, 0);
    EXPECT_EQ(records_in_use(), 0);
}

TEST_F(ChainTest, AWalkRoundADamagedChainEnds) {
    add_all({1, 2, 3});
    // The last member points back at the first: the walk gives up after the file's capacity.
    field(chain.last, NEXT);
    put_numeric_field(RECORD_DATA, NEXT, chain.first, members);
    ASSERT_EQ(record_op(RECORD_DATA, &chain.last, members, OP_PUT), 0);
    EXPECT_FALSE(find_chain_place(chain, NUMBER, 50));
}

// Another console holds the member file's header for a moment, as it does while it adds a record
// to a chain of its own: the walk waits for it and finds the place among the members.
TEST_F(ChainTest, APlaceIsFoundWhileAnotherConsoleHoldsTheMemberFileHeader) {
    add_all({2, 5, 9});
    const int32_t two = chain.first;
    test::ForeignLock held(dir.path(file_name(test::TEST_FILE)), 0, 64);
    ASSERT_TRUE(held.locked());
    std::thread other_console([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held.release();
    });
    EXPECT_FALSE(find_chain_place(chain, NUMBER, 3));
    other_console.join();
    EXPECT_EQ(chain.insertion, two);
    EXPECT_FALSE(message_shown(72, RC_LOCKED));
}

constexpr int32_t OTHER_OWNER = 8;
const Numbers SHUFFLED{9, 3, 14, 1, 17, 6, 11, 2, 18, 7, 12, 4, 15, 10, 5, 16, 8, 13};
const Numbers ASCENDING{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

// One console's share: rounds of adding the shuffled numbers to the owner's chain, reading the
// chain back and deleting it. The number of rounds that went wrong.
int rounds_gone_wrong(RecordChain chain, int32_t owner) {
    int wrong = 0;
    for (int round = 0; round < 30; ++round) {
        bool right = true;
        for (int number : SHUFFLED)
            right = add_member(chain, owner, static_cast<uint8_t>(number)) == 0 && right;
        right = chain_numbers(chain, owner) == ASCENDING && right;
        right = delete_chain(chain) == 0 && right;
        if (!right) ++wrong;
    }
    return wrong;
}

// Two consoles, each in a process of its own, add to and delete the chains of two owners in one
// member file at once: every add and delete holds the file header for a moment, and neither
// console's chain may depend on the other's.
TEST_F(ChainTest, TwoConsolesKeepTheirOwnChainsInOrderInOneMemberFile) {
    int results[2];
    ASSERT_EQ(pipe(results), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // Its own open of the file, so that its locks are its own.
        for (int16_t handle = 0; handle < FILE_CONTROL_SLOTS; ++handle) clear_file_control(handle);
        int16_t mine = -1;
        OpenRequest request[] = {{test::TEST_FILE, 0, 0, &mine}, {0, 0, 0, nullptr}};
        const char ready = 1;
        if (open_files("KVAR", "01", request) != 0 || ::write(results[1], &ready, 1) != 1) _exit(2);
        const int wrong = rounds_gone_wrong(chain_on(mine, LINKS), OTHER_OWNER);
        _exit(::write(results[1], &wrong, sizeof wrong) == sizeof wrong ? 0 : 3);
    }
    close(results[1]);
    char ready = 0;
    ASSERT_EQ(::read(results[0], &ready, 1), 1);
    EXPECT_EQ(rounds_gone_wrong(chain, OWNER_RECORD), 0);
    int others_wrong = -1;
    EXPECT_EQ(::read(results[0], &others_wrong, sizeof others_wrong), sizeof others_wrong);
    close(results[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(others_wrong, 0);
    EXPECT_EQ(records_in_use(), 0);
    Findings findings;
    EXPECT_EQ(check_data_file(members, findings), 0) << findings.front();
}

// --- the page ------------------------------------------------------------------------------------

constexpr int LINE_GROUP = 6;
constexpr int FIRST_ROW = 3;
constexpr int LINES = 14;
char line_number[4] = {};
int16_t page_members = -1;

void take_line() {
    std::snprintf(line_number, sizeof line_number, "%3d",
                  static_cast<int>(numeric_field(RECORD_DATA, NUMBER, page_members)));
}

struct ChainPageTest : ChainTest {
    ChainPageTest() {
        std::vector<FormRecord> records = {test::field(
            {.group = LINE_GROUP, .row = FIRST_ROW, .col = 2, .width = 3, .repeats = true})};
        std::vector<std::pair<int, int>> below;
        for (int line = 2; line <= LINES; ++line) below.emplace_back(FIRST_ROW + line - 1, 2);
        test::append(records, test::repeat_positions(LINE_GROUP, FIRST_ROW, 2, below));
        load(records);
        bind_variable(VARIABLE_SCREEN, LINE_GROUP, 1, line_number);
        page_members = members;
        page.lines = LINES;
        page.line_group = LINE_GROUP;
        page.order_field = NUMBER;
        page.take_line = take_line;
    }

    // The numbers the list lines show, blank lines as 0.
    Numbers shown() {
        Numbers lines;
        for (int line = 1; line <= LINES; ++line) {
            const std::string row = console.screen().row(FIRST_ROW + line - 1);
            lines.push_back(row.find_first_not_of(' ') == std::string::npos ? 0
                                                                             : std::stoi(row));
        }
        return lines;
    }
    static Numbers from(int first, int last) {
        Numbers lines;
        for (int n = first; n <= last; ++n) lines.push_back(n);
        lines.resize(LINES, 0);
        return lines;
    }

    ChainPage page;
};

TEST_F(ChainPageTest, AnEmptyChainHasNoPage) {
    EXPECT_EQ(show_chain_page(page, chain, 1, false), 1);
}

TEST_F(ChainPageTest, RollingShowsTheNextPageAndAfterTheLastTheFirstAgain) {
    for (int n = 1; n <= 20; ++n) add(static_cast<uint8_t>(n));
    clear_chain_page(page);
    ASSERT_EQ(show_chain_page(page, chain, 1, false), 0);
    EXPECT_EQ(shown(), from(1, 14));
    ASSERT_EQ(show_chain_page(page, chain, 0, false), 0);
    EXPECT_EQ(shown(), from(15, 20));
    EXPECT_EQ(page_member(page, 7), 0) << "an empty line names no member";
    ASSERT_EQ(show_chain_page(page, chain, 0, false), 0);
    EXPECT_EQ(shown(), from(1, 14));
    EXPECT_EQ(page_member(page, 0), 0);
    EXPECT_EQ(page_member(page, 15), 0);
    EXPECT_EQ(page_member(page, 3), member_numbered(3));
}

TEST_F(ChainPageTest, ADeletedLineClosesTheGapAndTheNextMemberComesOntoTheLastLine) {
    for (int n = 1; n <= 20; ++n) add(static_cast<uint8_t>(n));
    clear_chain_page(page);
    show_chain_page(page, chain, 1, false);
    chain.current = page_member(page, 3);
    ASSERT_EQ(unlink_chain_record(chain), 0);
    close_page_gap(page, chain, 3);
    show_chain_page(page, chain, 3, false);
    Numbers expected = from(2, 15);
    expected[0] = 1;
    expected[1] = 2;
    EXPECT_EQ(shown(), expected);

    // On the last page the line after the last member is empty, never the first member again.
    show_chain_page(page, chain, 0, false);
    EXPECT_EQ(shown(), from(16, 20));
    chain.current = page_member(page, 5);
    ASSERT_EQ(unlink_chain_record(chain), 0);
    close_page_gap(page, chain, 5);
    show_chain_page(page, chain, 5, false);
    EXPECT_EQ(shown(), from(16, 19));
}

TEST_F(ChainPageTest, DeletingTheOnlyMemberOfTheLastPageLeavesThePageEmptyAndTheChainWhole) {
    for (int n = 1; n <= 15; ++n) add(static_cast<uint8_t>(n));
    clear_chain_page(page);
    show_chain_page(page, chain, 1, false);
    show_chain_page(page, chain, 0, false);
    ASSERT_EQ(shown(), from(15, 15));
    const int32_t first = chain.first;
    chain.current = page_member(page, 1);
    ASSERT_EQ(unlink_chain_record(chain), 0);
    close_page_gap(page, chain, 1);
    EXPECT_EQ(show_chain_page(page, chain, 1, false), 0);
    EXPECT_EQ(page_member(page, 1), 0) << "the page is empty";
    EXPECT_EQ(shown(), from(1, 0));
    // The chain's first is kept, so that the owner written afterwards keeps its ship-tos.
    EXPECT_EQ(chain.first, first);
    EXPECT_EQ(numbers(), from(1, 14));
}

TEST_F(ChainPageTest, AfterAnAddThePageMovesSoThatTheNewMemberShows) {
    for (int n = 10; n <= 23; ++n) add(static_cast<uint8_t>(n));
    clear_chain_page(page);
    show_chain_page(page, chain, 1, true);
    EXPECT_EQ(shown(), from(10, 23));
    // Beyond a full page: the page starts at its predecessor.
    add(40);
    show_chain_page(page, chain, 1, true);
    Numbers expected{23, 40};
    expected.resize(LINES, 0);
    EXPECT_EQ(shown(), expected);
    // Before line 1: at its predecessor, or at itself at the head of the chain.
    add(5);
    show_chain_page(page, chain, 1, true);
    expected = from(9, 22);
    expected[0] = 5;
    EXPECT_EQ(shown(), expected);
}

TEST_F(ChainPageTest, AnAddBeforeLineOneOfAPageRolledToMovesThatPage) {
    for (int n = 10; n <= 23; ++n) add(static_cast<uint8_t>(n));
    for (int n = 30; n <= 39; ++n) add(static_cast<uint8_t>(n));
    clear_chain_page(page);
    show_chain_page(page, chain, 1, true);
    show_chain_page(page, chain, 0, false);
    EXPECT_EQ(shown(), from(30, 39));
    add(25);
    show_chain_page(page, chain, 1, true);
    Numbers expected = from(28, 39);
    expected[0] = 23;
    expected[1] = 25;
    EXPECT_EQ(shown(), expected);
}

}  // namespace
}  // namespace kv
