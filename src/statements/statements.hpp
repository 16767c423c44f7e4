// Statements and delivery as other folders use it.
#pragma once

#include "statements/export_xlsx.hpp"    // export_xlsx, write_xlsx_workbook
#include "statements/phone_numbers.hpp"  // normalize_phone_number, find_employees_by_phone
