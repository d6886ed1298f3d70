"""The text a user sees for a cell value as openpyxl gives it, by the same
rules as our workbook reader: whole numbers without a fraction, other
numbers with 15 significant digits, dates as YYYY-MM-DD[ HH:MM:SS], times as
HH:MM:SS, elapsed time as total hours, booleans as TRUE / FALSE."""

import datetime

KIND = {"s": "text", "n": "number", "b": "boolean", "e": "error", "d": "date", "str": "text", "inlineStr": "text"}


def _clock(total_seconds):
    total_seconds %= 86400
    return "%02d:%02d:%02d" % (total_seconds // 3600, total_seconds // 60 % 60, total_seconds % 60)


def _round_seconds(microseconds_total):
    # openpyxl keeps milliseconds; we show whole seconds, half a second rounding up.
    ms = microseconds_total // 1000
    return (ms + 500) // 1000


def cell_text(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return "TRUE" if value else "FALSE"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        if value.is_integer() and abs(value) < 1e15:
            return str(int(value))
        return ("%.15g" % value).replace("e", "E")
    if isinstance(value, datetime.datetime):
        day_us = (value.hour * 3600 + value.minute * 60 + value.second) * 1_000_000 + value.microsecond
        seconds = _round_seconds(day_us)
        date = value.date() + datetime.timedelta(days=seconds // 86400)
        seconds %= 86400
        return date.isoformat() if seconds == 0 else date.isoformat() + " " + _clock(seconds)
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, datetime.time):
        day_us = (value.hour * 3600 + value.minute * 60 + value.second) * 1_000_000 + value.microsecond
        return _clock(_round_seconds(day_us))
    if isinstance(value, datetime.timedelta):
        seconds = _round_seconds(value.days * 86_400_000_000 + value.seconds * 1_000_000 + value.microseconds)
        return "%d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)
    text = str(value)
    return text if text != "" else None
