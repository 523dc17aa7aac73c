// Program file 01: the maintenance programs KVAR07 and KVAR08 and the reports KVAR09 to KVAR16.
// A program not bound here runs the "not available yet" stand-in of the program table.
#include "frame/program_table.h"
#include "maintenance/buyers_departments.h"
#include "maintenance/statement_messages.h"
#include "reports/budget_list.h"
#include "reports/buyers_department_list.h"
#include "reports/customer_list.h"
#include "reports/department_list.h"
#include "reports/report_output.h"
#include "reports/sales_tax_report.h"
#include "reports/salesperson_report.h"
#include "reports/ship_to_list.h"
#include "reports/statement_message_list.h"

namespace {

const kv::ProgramBinding OWN_PROGRAMS[] = {
    {"KVAR07", kv::KVAR07},
    {"KVAR08", kv::KVAR08},
    {"KVAR09", kv::KVAR09},
    {"KVAR10", kv::KVAR10},
    {"KVAR11", kv::KVAR11},
    {"KVAR12", kv::KVAR12},
    {"KVAR13", kv::KVAR13},
    {"KVAR14", kv::KVAR14},
    {"KVAR15", kv::KVAR15},
    {"KVAR16", kv::KVAR16},
};

}  // namespace

int main(int argc, char** argv) {
    kv::run_program_file(argc, argv, "KVAR0102.OVR", OWN_PROGRAMS, kv::reset_report_control);
}
