// Statements and delivery as other folders use it.
#pragma once

#include "statements/branding.hpp"            // Branding: the company name and logo statements print
#include "statements/export_xlsx.hpp"         // export_xlsx, write_xlsx_workbook
#include "statements/logo_image.hpp"          // logo header check and decoding
#include "statements/payroll_pdf.hpp"         // the statement as a PDF file or a page picture, preview and export
#include "statements/payroll_statements.hpp"  // Batch, Recipient, preparing a batch, its live states
#include "statements/payroll_whatsapp.hpp"    // WhatsAppConfig, lock_whatsapp_writes, the configuration commands
#include "statements/phone_numbers.hpp"       // normalize_phone_number, find_employees_by_phone
#include "statements/statement_branding.hpp"  // read_branding, the branding commands
#include "statements/statement_document.hpp"  // StatementDocument: the statement's texts and sections
#include "statements/statement_layout.hpp"    // statement_template: the document on A4 pages
#include "statements/statement_snapshot.hpp"  // Statement, building it, its snapshot text and reader
#include "statements/statement_texts.hpp"     // localized_text, statement value formatters
#include "statements/whatsapp_cloud.hpp"      // CloudApiClient: lists, the sender check, upload and send
#include "statements/whatsapp_discovery.hpp"  // discovery, templates and the connection check
