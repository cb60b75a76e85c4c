#!/usr/bin/env python3
"""The baseline of the CSV benchmark: reads the benchmark's CSV file with Python's csv module and
applies the checks of its format definition (three texts, three whole numbers with ranges, two
real numbers with ranges, a date d.m.yyyy and a time h:m:s), keeping every accepted row in
memory as the importer does. Prints the number of accepted and rejected rows."""
import csv
import sys

INT_RANGES = [(0, 2_000_000_000), (1, 16), (-1000, 1000)]
DOUBLE_RANGES = [(-180.0, 180.0), (-90.0, 90.0)]


def valid_date(text):
    parts = text.strip().split(".")
    if len(parts) != 3 or not (1 <= len(parts[0]) <= 2 and 1 <= len(parts[1]) <= 2
                               and len(parts[2]) == 4):
        return False
    day, month, year = (int(p) for p in parts)
    return 1 <= day <= 31 and 1 <= month <= 12 and year >= 0


def valid_time(text):
    parts = text.strip().split(":")
    if len(parts) != 3 or not (1 <= len(parts[0]) <= 2 and 1 <= len(parts[1]) <= 2):
        return False
    hours, minutes, seconds = int(parts[0]), int(parts[1]), float(parts[2])
    return 0 <= hours <= 24 and 0 <= minutes <= 59 and 0.0 <= seconds < 60.0


def valid(row):
    if len(row) != 10 or not row[0] or not row[1] or not row[2]:
        return False
    try:
        for text, (low, high) in zip(row[3:6], INT_RANGES):
            if not low <= int(text) <= high:
                return False
        for text, (low, high) in zip(row[6:8], DOUBLE_RANGES):
            if not low <= float(text) <= high:
                return False
        return valid_date(row[8]) and valid_time(row[9])
    except ValueError:
        return False


def main():
    kept = []
    rejected = 0
    with open(sys.argv[1], newline="", encoding="utf-8") as source:
        reader = csv.reader(source, delimiter=";")
        next(reader)
        for row in reader:
            if valid(row):
                kept.append(row)
            else:
                rejected += 1
    print(len(kept), rejected)


if __name__ == "__main__":
    main()
