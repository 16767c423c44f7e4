"""Reads XLSX workbooks back with openpyxl and prints, as one JSON object keyed
by path, what the spreadsheet tests look at: the sheet names, every cell that
holds a value or a format of its own, the filter, the frozen pane and the
column widths. Run with Debian's python3 (python3-openpyxl)."""

import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter


def describe(path):
    workbook = openpyxl.load_workbook(path)
    sheet = workbook.worksheets[0]
    cells = {}
    for row in sheet.iter_rows():
        for cell in row:
            bold = bool(cell.font and cell.font.b)
            bottom = cell.border.bottom.style if cell.border and cell.border.bottom else None
            if cell.value is None and not bold and bottom is None:
                continue
            cells[cell.coordinate] = {
                "value": cell.value,
                "type": cell.data_type,
                "bold": bold,
                "bottom": bottom,
                "format": cell.number_format,
            }
    widths = {}
    for key, dimension in sheet.column_dimensions.items():
        if dimension.customWidth:
            for column in range(dimension.min, dimension.max + 1):
                widths[get_column_letter(column)] = dimension.width
    return {
        "sheets": workbook.sheetnames,
        "cells": cells,
        "max_row": sheet.max_row,
        "max_column": sheet.max_column,
        "filter": sheet.auto_filter.ref,
        "freeze": sheet.freeze_panes,
        "widths": widths,
    }


print(json.dumps({path: describe(path) for path in sys.argv[1:]}, ensure_ascii=False))
