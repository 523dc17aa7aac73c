// check CODE: the consistency checker over every file of a company.
#include <iostream>

#include "kvutil/command.h"
#include "system/process.h"
#include "tools/company_check.h"
#include "tools/installation.h"

namespace kv::kvutil {

namespace {

// The company's files, and its registry against the application's installed dictionary.
Findings company_findings(const Company& company) {
    Findings findings;
    const std::string path = application_dictionary_path(env_dir("VFILES"), company.app_code);
    Dictionary installed;
    std::string error;
    // A dictionary that cannot be read becomes a finding instead of ending the check: the
    // company's files are still walked, but the command then exits with EXIT_FAILED.
    if (read_dictionary_registry(path, &installed, &error) != 0)
        findings.push_back(error + ": the registry cannot be compared with it");
    else
        findings = compare_with_installed(company.dictionary, installed);
    // Registry findings come first and file findings after them, so the printed order follows the
    // order of the checks.
    const Findings files = check_company(company);
    findings.insert(findings.end(), files.begin(), files.end());
    return findings;
}

// Findings go to the output stream and their count to the error stream, so redirected output holds
// the fault lines alone.
int check(const Arguments& arguments) {
    Company company;
    // open_company has already told the reason, so nothing is printed here.
    if (!open_company(arguments, &company)) return EXIT_FAILED;
    const Findings findings = company_findings(company);
    print_lines(findings);
    if (!findings.empty()) {
        std::cerr << "kvutil: " << findings.size() << " faults in company " << company.company_code
                  << "\n";
        return EXIT_FAILED;
    }
    std::cout << "Company " << company.company_code << ": every data and index file agrees.\n";
    return EXIT_DONE;
}

}  // namespace

// Least and most words are both 1 because the command works on the single company code that
// open_company takes from the first word. An installation is required since the dictionary is
// looked up under VFILES.
Command check_command() {
    return {"check",
            "CODE",
            "check every file of a company",
            "Compares the company's registry with the application's installed dictionary (the\n"
            "capacities aside), then walks every data file of the company and the index files of its index slots: header\n"
            "counts, free-slot marks, key order, node counts, depth, nodes reached twice, index\n"
            "entries without a record or with a stale key, records without their entry; and the\n"
            "chains of records an owner holds (the ship-tos of each customer, the commission\n"
            "rates of each salesperson): broken links, loops, wrong owners, records two chains\n"
            "claim or none reaches. One line per fault; the exit status is 1 when there is any.\n"
            "Run it while no program changes the files.",
            1,
            1,
            {APP_OPTION},
            true,
            check};
}

}  // namespace kv::kvutil
