# Reads workbooks with openpyxl, an independent reader, and prints each:
#   S<TAB>sheet name        for each worksheet, in order
#   R<TAB>cell<TAB>cell...  for each row (an empty row prints "R")
#   N<TAB>sheet<TAB>rows    instead of the rows when called with --count
#   R<TAB>hex<TAB>hex...    with --hex: each cell's text as the hexadecimal of
#                           its UTF-8 bytes, after the format's "_xHHHH_"
#                           escapes are decoded (openpyxl leaves them as read)
#   BADFORMAT<TAB>sheet<TAB>cell   for a written cell whose format is not text
# The zip layer's checksums are tested first (BADZIP on a failure); a file
# no reader opens prints ERROR and the reason. With several files, each one's
# lines end with a line holding only the character 0x1C.
import sys
import zipfile
import openpyxl
from openpyxl.utils.escape import unescape


def read(path, count_only, as_hex):
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad is not None:
            return ["BADZIP\t" + bad]
    wb = openpyxl.load_workbook(path, read_only=count_only)
    out = []
    for ws in wb.worksheets:
        out.append("S\t" + ws.title)
        n = 0
        for row in ws.iter_rows():
            n += 1
            values = []
            for cell in row:
                if cell.value is not None and cell.number_format != "@":
                    out.append("BADFORMAT\t%s\t%s" % (ws.title, cell.coordinate))
                text = "" if cell.value is None else str(cell.value)
                values.append(unescape(text).encode("utf-8").hex() if as_hex else text)
            while values and values[-1] == "":
                values.pop()
            if not count_only:
                out.append("\t".join(["R"] + values))
            else:
                last = values
        if count_only:
            out.append("N\t%s\t%d" % (ws.title, n))
            out.append("\t".join(["L"] + (last if n else [])))
    return out


count_only = "--count" in sys.argv[1:]
as_hex = "--hex" in sys.argv[1:]
paths = [a for a in sys.argv[1:] if a not in ("--count", "--hex")]
for path in paths:
    try:
        lines = read(path, count_only, as_hex)
    except Exception as e:
        lines = ["ERROR\t%s: %s" % (type(e).__name__, e)]
    sys.stdout.write("\n".join(lines) + "\n")
    if len(paths) > 1:
        sys.stdout.write("\x1c\n")
