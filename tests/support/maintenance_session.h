// A company for end-to-end tests of the maintenance programs: company 01 of a throw-away
// installation, set up by kvutil as an administrator would and filled with the records of a data
// source; its records read back through kvutil export; and a program of program file 00 started
// on a terminal as the module menu starts it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/installation.h"
#include "tests/support/pty_session.h"

namespace kv::test {

// The action menu of a maintenance program with sure mode on and off.
inline constexpr const char* MENU_SURE_ON = "Select- Quit,Add,Change,Delete,View,Turn Sure Off:";
inline constexpr const char* MENU_SURE_OFF = "Select- Quit,Add,Change,Delete,View,Turn Sure On:";
inline constexpr int PROMPT_ROW = 22, MESSAGE_ROW = 23, SURE_COL = 73;

// A message on the message line shows its place and number: "KVAR01:02.02:121/100 -...".
std::string message(int number);

using Record = std::map<std::string, std::string>;  // field name -> value as kvutil writes it

// A customer's chain of ship-tos in the source form of kvutil demo: the ship-to records (named
// "<customer> Dock <number>"), chained in the order given, and the customer's first and last
// lines. The customer's record is labelled C-<customer>.
struct ChainSource {
    std::string ship_tos;
    std::string ends;
};
ChainSource chain_source(const std::string& customer, const std::vector<int>& numbers);

class Company {
public:
    // `add_options` go to kvutil company add (such as --capacity 8=2).
    explicit Company(const char* records, const std::vector<std::string>& add_options = {})
        : installation("01", "Harbourside Supply Co.", false, add_options) {
        installation.load(records);
    }

    CommandOutcome kvutil(std::vector<std::string> words) const {
        return installation.kvutil(std::move(words));
    }

    // The records of data file `file` as kvutil exports them, in record order; each with its
    // record number under "#".
    std::vector<Record> records(int file) const;
    // The customers by customer number.
    std::map<std::string, Record> customers() const;

    // True when kvutil's checker finds every file of the company consistent.
    bool consistent() const { return installation.consistent(); }
    // The customer file's control record as kvutil dump writes it ("" while all of it is 0).
    std::string control_record() const;
    std::string customer_file() const { return installation.home() + "data/KVAR0101.DAT"; }

    // Maintenance program `program` of program file 00 started on `terminal` as the module menu
    // starts it, at its action menu.
    std::unique_ptr<PtySession> start(int terminal, int program = 1) const;

    Installation installation;
};

}  // namespace kv::test
