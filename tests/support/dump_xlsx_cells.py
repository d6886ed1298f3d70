"""Prints what openpyxl reads from a workbook as JSON, for the reader test:
{"sheets": [names in workbook order], "cells": {sheet: [[row, column, kind, text], ...]}}
with 0-based rows and columns, every cell that holds a value, formulas as
their cached results. Run with /usr/bin/python3 (Debian's python3-openpyxl)."""

import json
import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import openpyxl  # noqa: E402

from xlsx_cell_text import KIND, cell_text  # noqa: E402


def main(path):
    book = openpyxl.load_workbook(path, data_only=True)
    out = {"sheets": list(book.sheetnames), "cells": {}}
    for sheet in book.worksheets:
        cells = []
        for row in sheet.iter_rows():
            for cell in row:
                text = cell_text(cell.value)
                if text is None:
                    continue
                kind = "date" if cell.is_date else KIND.get(cell.data_type, cell.data_type)
                cells.append([cell.row - 1, cell.column - 1, kind, text])
        out["cells"][sheet.title] = cells
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
