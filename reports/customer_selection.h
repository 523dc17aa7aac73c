// The choice of customers shared by the reports on the customer file (the customer list and the
// ship-to list): the order of one of the four customer indexes and from/to ranges on customer
// number, name, telephone and territory, entered as variables 1 to 9 of form group 4. Every
// from-text starts blank and every to-text as "z" over its width, so that the ranges first take
// in every customer.
#pragma once

#include <cstdint>
#include <span>

#include "records/registry.h"
#include "reports/report_program.h"

namespace kv {

constexpr int CUSTOMER_ORDERS = 4;

// The customer file and its four indexes, one for each order.
struct CustomerReportFiles {
    int16_t customer = -1;
    int16_t orders[CUSTOMER_ORDERS] = {-1, -1, -1, -1};
};
constexpr int CUSTOMER_REPORT_FILE_REQUESTS = 1 + CUSTOMER_ORDERS;

// The open requests (files 1 to 5, header only): the first CUSTOMER_REPORT_FILE_REQUESTS entries
// of a program's open list.
void request_customer_report_files(CustomerReportFiles& files, std::span<OpenRequest> list);

struct CustomerSelection {
    int16_t order = 1;  // 1 number, 2 name, 3 telephone, 4 territory
    char from_number[7] = {};
    char to_number[7] = {};
    char from_name[31] = {};
    char to_name[31] = {};
    char from_telephone[17] = {};
    char to_telephone[17] = {};
    char from_territory[9] = {};
    char to_territory[9] = {};
};

// The defaults: number order, every range from blanks to "z" over its width.
void select_every_customer(CustomerSelection& selection);
// Binds variables 1 to 9 of group 4 to the selection and sets their defaults.
void start_customer_selection(CustomerSelection& selection);

// The four ranges as fields of the customer record.
struct CustomerRanges {
    RangeField fields[4];
};
CustomerRanges customer_ranges(const CustomerSelection& selection);

// The range keys in the index of the chosen order; 0 or the status of building them.
int16_t build_customer_range(IndexRange* range, const CustomerSelection& selection,
                             const CustomerReportFiles& files);

}  // namespace kv
