// The messages of UTMESSAG.DAT that the programs show by number, one name each. A failed
// operation shows the message of its result code (base/result_codes.h) instead.
#pragma once

#include <cstdint>

namespace kv {

enum : int16_t {
    MSG_NO_MORE_RECORDS = 5,       // the end of the file was reached
    MSG_KEY_NOT_MATCHED = 33,      // nothing on file matches what was typed
    MSG_UNREGISTERED = 37,         // a file is missing from the company's data dictionary
    MSG_NO_GROUP_FIELD = 42,       // a screen or report layout is incomplete
    MSG_NO_PROGRAM_FORMATS = 44,   // a screen layout of this program is missing
    MSG_NO_VARIABLE = 46,          // a screen layout lacks a value this program uses
    MSG_NO_SECTION = 52,           // the report layout is missing a section it needs
    MSG_NO_FORMAT = 55,            // no report format has that number
    MSG_NO_ENTRY_VARIABLE = 56,    // the report layout lacks a value this report prints
    MSG_INVALID_ENTRY = 62,        // not a valid choice or entry here
    MSG_CODES_REPEATED = 74,       // two of the codes are equal
    MSG_OWN_SUPERVISOR = 75,       // a salesperson cannot be their own supervisor
    MSG_SALESPERSON_TAKEN = 76,    // that salesperson number is already in use
    MSG_NO_SALESPERSON = 77,       // no salesperson with that number
    MSG_NO_RATE_CHANGE = 78,       // rates are changed through Change only
    MSG_NO_RATE_ADD = 79,          // rates are added through Add or Change only
    MSG_NO_RATE_DELETE = 80,       // rates are deleted through Change only
    MSG_NO_WINDOW = 84,            // no more windows can be opened
    MSG_OUTPUT_FILE_REFUSED = 97,  // the report file the user named cannot be written
    MSG_PRINTOUT_LOST = 98,        // the printout did not all reach the printer
    MSG_NO_SUCH_CUSTOMER = 99,     // no customer with that number
    MSG_CUSTOMER_TAKEN = 100,      // that customer number is already in use
    MSG_NO_ROOM = 115,             // a file has no room left for the posting
    MSG_TAX_EXISTS = 103,          // that tax code already exists
    MSG_NOT_ON_FILE = 104,         // nothing is on file under that number
    MSG_ALREADY_IN_USE = 129,      // that number or code is already in use
    MSG_NOTHING_TO_WORK_ON = 130,  // there is nothing here to work on
    MSG_METHOD_WITH_RATES = 134,   // method S is not possible while rates are on file
    MSG_NO_DEPARTMENT = 140,       // no department with that number
    MSG_ABOVE_BALANCE = 155,       // the amount is more than the open item's balance
    MSG_NO_OPEN_ITEM = 212,        // no open item of the customer has that reference
    MSG_NO_JUMPS = 413,            // other programs cannot be started from this menu
};

}  // namespace kv
