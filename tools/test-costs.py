#!/usr/bin/env python3
"""Writes the measured costs the test configuration reads, from a finished run of the tests.

tests/costs/tests.txt holds each test's seconds (CTest's own cost data), so that a run from a
clean clone starts the longest tests first. tests/costs/stress-shards.txt cuts each unit suite's
stress run into shards of about SHARD_SECONDS by the seconds each case took (GoogleTest's JSON
reports); the cases no shard names (new ones) run in the suite's `rest` shard.

Usage: test-costs.py BUILD_TEST_FOLDER [SHARD_SECONDS]
"""
import json
import pathlib
import sys


def test_seconds(build):
    costs = {}
    data = build / "Testing" / "Temporary" / "CTestCostData.txt"
    for line in data.read_text().splitlines():
        if line.startswith("---"):
            break
        name, _runs, seconds = line.rsplit(" ", 2)
        costs[name] = float(seconds)
    return costs


def case_seconds(report):
    """Each case's seconds in one GoogleTest JSON report, by its full name."""
    cases = {}
    for suite in json.loads(report.read_text()).get("testsuites", []):
        for case in suite.get("testsuite", []):
            cases[f"{suite['name']}.{case['name']}"] = float(case.get("time", "0s").rstrip("s"))
    return cases


def stress_case_seconds(build):
    """Each unit suite's stress cases with their seconds, from the reports of its stress runs."""
    suites = {}
    for report in sorted((build / "gtest-times").glob("stress.*.json")):
        suite = report.name[len("stress."):-len(".json")].split(".")[0]
        suites.setdefault(suite, {}).update(case_seconds(report))
    return suites


def shards(cases, shard_seconds):
    """Cases packed longest first into the shard with the least work, as many shards as needed."""
    total = sum(cases.values())
    count = max(1, round(total / shard_seconds))
    loads = [[0.0, []] for _ in range(count)]
    for name, seconds in sorted(cases.items(), key=lambda item: (-item[1], item[0])):
        lightest = min(loads, key=lambda load: load[0])
        lightest[0] += seconds
        lightest[1].append(name)
    return [sorted(names) for _, names in loads if names]


def main():
    build = pathlib.Path(sys.argv[1])
    shard_seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    out = pathlib.Path(__file__).resolve().parent.parent / "tests" / "costs"
    out.mkdir(exist_ok=True)
    costs = test_seconds(build)
    (out / "tests.txt").write_text("".join(f"{name} {seconds:.1f}\n" for name, seconds in sorted(costs.items())))
    lines = []
    for suite, cases in sorted(stress_case_seconds(build).items()):
        for index, names in enumerate(shards(cases, shard_seconds)):
            lines.append(f"{suite} {index} {':'.join(names)}\n")
    (out / "stress-shards.txt").write_text("".join(lines))


if __name__ == "__main__":
    main()
