"""Writes the workbooks the reader tests use into tests/fixtures/xlsx (or the
folder given as the first argument). Run with /usr/bin/python3 (Debian's
python3-openpyxl):

    /usr/bin/python3 tests/support/make_xlsx_fixtures.py

openpyxl writes the cells; what it cannot write, but Excel and other
programs do, is patched into the XML afterwards: cached formula results,
rich text and phonetic runs, inline strings, exact long digit runs, sheet
parts named out of workbook order, prefixed element names, comments, CDATA
and processing instructions between rows, rows and cells without numbers.
The reader test compares our reading of every fixture with openpyxl's.
"""

import datetime
import os
import re
import sys
import zipfile

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"


def patch_zip(path, patches, renames=None):
    """Rewrites the named parts of a ZIP through functions of their text;
    `renames` moves parts to new names."""
    renames = renames or {}
    with zipfile.ZipFile(path) as zin:
        items = [(i, zin.read(i.filename)) for i in zin.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zout:
        for info, data in items:
            name = info.filename
            if name in patches:
                data = patches[name](data.decode("utf-8")).encode("utf-8")
            zout.writestr(renames.get(name, name), data)


def replace_cell(xml, ref, new_cell):
    pattern = re.compile(r'<c r="%s"[^>]*?(/>|>.*?</c>)' % ref)
    out, n = pattern.subn(new_cell, xml, count=1)
    assert n == 1, ref
    return out


def share_strings(path):
    """Moves the inline strings openpyxl writes into a shared string table, as
    Excel stores them."""
    table, index = [], {}
    cell = re.compile(r'<c r="([A-Z]+[0-9]+)"((?: s="[0-9]+")?) t="inlineStr"><is>(<t[^>]*>.*?</t>)</is></c>')

    def to_shared(m):
        item = m.group(3)
        i = index.get(item)
        if i is None:
            i = index[item] = len(table)
            table.append(item)
        return '<c r="%s"%s t="s"><v>%d</v></c>' % (m.group(1), m.group(2), i)

    with zipfile.ZipFile(path) as z:
        sheets = [n for n in z.namelist() if n.startswith("xl/worksheets/sheet")]
    patches = {n: (lambda x: cell.sub(to_shared, x)) for n in sheets}
    patch_zip(path, patches)
    sst = '<sst xmlns="%s" count="%d" uniqueCount="%d">%s</sst>' % (
        MAIN_NS, len(table), len(table), "".join("<si>%s</si>" % t for t in table))
    rel = ('<Relationship Id="rIdShared" Target="sharedStrings.xml" Type="http://schemas.openxmlformats.org/'
           'officeDocument/2006/relationships/sharedStrings"/></Relationships>')
    ctype = ('<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-'
             'officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    patch_zip(path, {"xl/_rels/workbook.xml.rels": lambda x: x.replace("</Relationships>", rel),
                     "[Content_Types].xml": lambda x: x.replace("</Types>", ctype)})
    with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as z:
        z.writestr("xl/sharedStrings.xml", sst)


def shared_index(path, text):
    with zipfile.ZipFile(path) as z:
        sst = z.read("xl/sharedStrings.xml").decode("utf-8")
    items = re.findall(r"<si>(.*?)</si>", sst)
    for i, item in enumerate(items):
        if re.sub(r"<[^>]+>", "", item) == text:
            return i
    raise KeyError(text)


def mixed(path):
    """Every kind of cell, two sheets whose parts are named against workbook order."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "محصولات"
    ws.append(["کد", " نام کالا ", "قیمت", "تعداد", "تاریخ", "موجود", "خطا", "فرمول", "سایز", None])
    ws.merge_cells("I1:J1")
    ws.append(["P-1001", "کفش ورزشی", 1001.0, 3, datetime.date(2024, 3, 5), True, "#N/A", None, "S", "M"])
    ws.append(["abc-123.jpg", "RICH", 0.1, -42, datetime.datetime(2024, 3, 5, 14, 30, 15), False, "#DIV/0!", None])
    ws.append([1001, "INLINE", 3.3000000000000003, 0, datetime.time(9, 5, 7), None, None, None])
    ws.append([12.5, "a_x005F_x0041_b", 1e-10, 7, datetime.datetime(1900, 1, 1), None, None, None])
    ws.append(["LONGCODE", "  فاصله  ", 1.5e20, 12, datetime.datetime(1900, 3, 1, 12, 0), None, None, None])
    ws.append([None, None, 123456789.125, None, None])
    ws.append([])  # an empty row in the middle
    ws["H2"] = 0  # replaced by formulas with their cached results
    ws["H3"] = "x"
    ws["H4"] = "=1/0"  # a formula without a cached result reads empty
    ws["H5"] = "=NA()"
    ws["K9"] = "دور"
    ws["C9"] = -0.0
    ws["E9"] = datetime.datetime(2023, 12, 31, 23, 59, 59, 600000)  # rounds up into the next day
    ws["E9"].number_format = "yyyy/mm/dd hh:mm:ss"
    ws["D10"] = 5
    ws["D10"].number_format = "0.00"  # a number format that is no date
    ws["E10"] = 45000
    ws["E10"].number_format = '"روز" d mmmm yyyy'
    ws["E11"] = 45000.5
    ws["E11"].number_format = '[$-fa-IR]0.00" m"'  # brackets and quotes hide the letters: a number
    second = wb.create_sheet("Second")
    second.append(["x", "y"])
    second.append([1, "یک"])
    wb.save(path)
    share_strings(path)

    rich = shared_index(path, "RICH")
    inline_cell = '<c r="B4" t="inlineStr"><is><r><t>inline </t></r><r><rPr><b/></rPr><t>متن</t></r></is></c>'

    def sheet(xml):
        xml = replace_cell(xml, "B4", inline_cell)
        xml = replace_cell(xml, "A6", '<c r="A6"><v>12345678901234567890</v></c>')
        xml = replace_cell(xml, "H2", '<c r="H2"><f>C2*2</f><v>2002</v></c>')
        xml = replace_cell(xml, "H3", '<c r="H3" t="str"><f>A3&amp;"x"</f><v>abc-123.jpgx</v></c>')
        xml = replace_cell(xml, "H5", '<c r="H5" t="e"><f>NA()</f><v>#N/A</v></c>')
        return xml

    def strings(xml):
        return xml.replace(
            "<si><t>RICH</t></si>",
            '<si><r><rPr><b/><sz val="11"/></rPr><t>پررنگ</t></r><r><t xml:space="preserve"> و ساده</t></r>'
            '<rPh sb="0" eb="1"><t>PHONETIC</t></rPh><phoneticPr fontId="0"/></si>')

    assert rich >= 0
    # The workbook's first sheet lives in sheet2.xml, the second in sheet1.xml.
    patch_zip(path, {
        "xl/worksheets/sheet1.xml": sheet,
        "xl/sharedStrings.xml": strings,
        "xl/_rels/workbook.xml.rels": lambda x: (x.replace("sheet1.xml", "@@").replace("sheet2.xml", "sheet1.xml")
                                                 .replace("@@", "sheet2.xml")),
    }, renames={"xl/worksheets/sheet1.xml": "xl/worksheets/sheet2.xml", "xl/worksheets/sheet2.xml": "xl/worksheets/sheet1.xml"})


def date1904(path):
    wb = openpyxl.Workbook()
    wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "1904"
    ws.append(["تاریخ", "زمان", "مدت"])
    ws.append([datetime.date(1904, 1, 2), datetime.time(18, 0), datetime.timedelta(hours=27, minutes=30)])
    ws.append([datetime.datetime(2024, 3, 5, 10, 15, 30), datetime.time(0, 0, 1), datetime.timedelta(minutes=90)])
    ws["C2"].number_format = "[h]:mm:ss"
    ws["C3"].number_format = "[mm]:ss"
    wb.save(path)
    share_strings(path)


def tricky(path):
    """The same cells written with an element prefix, with comments, a CDATA
    section and a processing instruction between the rows."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "tricky"
    ws.append(["code", "name", "note"])
    for i in range(1, 30):
        ws.append(["T-%03d" % i, "نام %d" % i, i * 1.25])
    wb.save(path)
    share_strings(path)

    def sheet(xml):
        xml = xml.replace('<worksheet xmlns="%s">' % MAIN_NS, '<x:worksheet xmlns:x="%s">' % MAIN_NS)
        xml = re.sub(r"<(/?)(?!x:)([A-Za-z]+)", r"<\1x:\2", xml)
        xml = xml.replace("<x:row r=\"3\"", "<!-- <x:row r=\"99\"><x:c r=\"A99\"><x:v>9</x:v></x:c></x:row> --><x:row r=\"3\"")
        xml = xml.replace("<x:row r=\"5\"", "<?mirvalto between rows?><x:row r=\"5\"")
        xml = xml.replace("<x:row r=\"7\"", "<!-- a > b and </x:sheetData> in a comment --><x:row r=\"7\"")
        xml = re.sub(r'<x:c r="C10"[^>]*>.*?</x:c>', '<x:c r="C10" t="str"><x:v><![CDATA[<row> & </c>]]></x:v></x:c>', xml)
        return xml

    patch_zip(path, {"xl/worksheets/sheet1.xml": sheet})


def relative(path):
    """Rows and cells placed after the one before them instead of by number."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "relative"
    ws.append(["a", "b", "c"])
    ws.append([1, 2, 3])
    ws.append([4, 5, 6])
    ws["A6"] = 7
    ws["B6"] = 8
    ws["D6"] = 9
    wb.save(path)

    def sheet(xml):
        xml = re.sub(r'<row r="[0-3]"', "<row", xml)          # rows 1..3 counted
        xml = re.sub(r'<c r="[A-Z]+[1-3]"', "<c", xml)        # and their cells
        xml = xml.replace('<c r="B6"', "<c")                    # after A6
        return xml

    patch_zip(path, {"xl/worksheets/sheet1.xml": sheet})


def headers(path):
    """Header rules: a title row merged over the table, names with blanks at
    their ends, an empty and a repeated name, a header merged over two columns."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "جدول"
    ws["A1"] = "لیست قیمت زمستان"
    ws.merge_cells("A1:F1")
    ws.append([" کد ", "نام", None, "قیمت", "قیمت", "سایز", None, "قیمت (2)"])
    ws.merge_cells("F2:G2")
    ws.append(["A-1", "کیف", "بدون عنوان", 100, 110, "S", "M", "x"])
    ws.append([])
    ws.append(["A-2", "شال", None, 200, 210, "L", None, None])
    first = wb.create_sheet("اعداد")
    first.append([1, 2, 3])
    first.append([4, 5, 6])
    wb.create_sheet("خالی")
    only = wb.create_sheet("فقط عنوان")
    only.append(["کد", "نام"])
    wb.save(path)
    share_strings(path)


def products(path):
    """A shop's sheet for the step-3 screens: photo names, names, prices, colours;
    a second sheet whose codes repeat (several products per photo)."""
    wb = openpyxl.Workbook()
    notes = wb.active
    notes.title = "راهنما"
    notes.append(["این شیت فقط توضیح است"])
    ws = wb.create_sheet("محصولات")
    ws.append(["فایل", "نام محصول", "قیمت", "رنگ", "کد"])
    rows = [
        ("shoe-red.jpg", "کفش قرمز", 1250000, "قرمز", 1001),
        ("BAG_01", "کیف چرمی", 890000, "قهوهای", 1002),
        ("hat-blue", "کلاه آبی", 150000.0, "آبی", 1003),
        ("Scarf-Green-2024", "شال سبز", 320000, "سبز", 1004),
        ("belt", "کمربند", 99000, "مشکی", 1005),
    ]
    for r in rows:
        ws.append(list(r))
    multi = wb.create_sheet("چند محصولی")
    multi.append(["فایل", "نام محصول", "سایز", "قیمت"])
    for name, size, price in [("shoe-red", "کفش قرمز", 40), ("shoe-red", "کفش قرمز", 41), ("shoe-red", "کفش قرمز", 42),
                              ("bag_01", "کیف چرمی", 0), ("hat-blue", "کلاه آبی", 1), ("hat-blue", "کلاه آبی", 2)]:
        multi.append([name, size, price, 100000 + price])
    wb.save(path)
    share_strings(path)


FIXTURES = {
    "mixed.xlsx": mixed,
    "date1904.xlsx": date1904,
    "tricky.xlsx": tricky,
    "relative.xlsx": relative,
    "headers.xlsx": headers,
    "products.xlsx": products,
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "fixtures", "xlsx")
    os.makedirs(out, exist_ok=True)
    for name, make in FIXTURES.items():
        make(os.path.join(out, name))
        print(os.path.join(out, name))


if __name__ == "__main__":
    main()
