// Department master maintenance KVAR05: adds, changes, deletes and shows the departments of file
// 11, numbered by their place in the file, each with two pairs of general-ledger distribution
// accounts and the code of the amount each pair distributes.
#pragma once

#include <cstdint>

namespace kv {

// Fields of the department record (file 11, record type 2) that the program itself touches.
enum : uint16_t {
    DEPARTMENT_DEBIT_1 = 125,
    DEPARTMENT_CREDIT_1 = 126,
    DEPARTMENT_DEBIT_2 = 127,
    DEPARTMENT_CREDIT_2 = 128,
    DEPARTMENT_CODE_1 = 179,
    DEPARTMENT_CODE_2 = 180,
};

// The action types of department_action.
enum : int {
    DEPARTMENT_ADD = 0,
    DEPARTMENT_CHANGE = 1,
    DEPARTMENT_DELETE = 2,
    DEPARTMENT_VIEW = 3,
};

// The entry routine of program KVAR05; ends only by chaining to another program.
int16_t KVAR05();

// One whole action on departments, one department after the other, until the user backs out
// of the number.
void department_action(int type);

// Before a department is written with a general ledger: for each pair with one account only, a
// window tells which side it posts ("Debit To" or "Credit To"), the account and the amount its
// code distributes, until the user presses Return.
void show_distribution_note(int type);

}  // namespace kv
