// Statements and delivery as other folders use it.
#pragma once

#include "statements/export_xlsx.hpp"  // export_xlsx, write_xlsx_workbook
