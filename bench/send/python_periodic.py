#!/usr/bin/python3
"""The peer of send_bench: python-can's send_periodic on its virtual bus.

    python_periodic.py [seconds=60] [period_ms=10]

Every frame handed to the bus is stamped with the monotonic clock as the
send_bench stamps the frames the send dialog hands to the device library;
frame k is due at start + k * period. Prints the same figures as send_bench.
Run with /usr/bin/python3 (Debian's python3-can)."""
import sys
import time

import can
from can.interfaces.virtual import VirtualBus

stamps = []


class StampingBus(VirtualBus):
    def send(self, msg, timeout=None):
        stamps.append(time.monotonic_ns())
        super().send(msg, timeout)


def percentile(values, p):
    if not values:
        return 0.0
    s = sorted(values)
    return s[min(len(s) - 1, int(p * (len(s) - 1) + 0.5))]


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    period_ms = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    period_ns = period_ms * 1_000_000
    bus = StampingBus(channel="send_bench", receive_own_messages=False)
    msg = can.Message(arbitration_id=0x123, data=[0x11] * 8, is_extended_id=False)
    start = time.monotonic_ns()
    task = bus.send_periodic(msg, period_ms / 1000.0)
    time.sleep(seconds)
    task.stop()
    bus.shutdown()
    late_us = [(t - (start + k * period_ns)) / 1000.0 for k, t in enumerate(stamps)]
    n = len(late_us)
    xs = [(start + k * period_ns - start) / 1e9 for k in range(n)]
    mx = sum(xs) / n
    my = sum(late_us) / n
    sxx = sum((x - mx) ** 2 for x in xs)
    slope = sum((x - mx) * (y - my) for x, y in zip(xs, late_us)) / sxx if sxx else 0.0
    expected = int(seconds * 1000 / period_ms) + 1
    print(f"python-can {can.__version__} send_periodic (virtual bus): frames {n} of {expected} due, "
          f"lateness p50 {percentile(late_us, 0.5):.1f} us, p99 {percentile(late_us, 0.99):.1f} us, "
          f"max {max(late_us):.1f} us, drift {slope:.2f} us/s, "
          f"last frame {late_us[-1]:.1f} us late, missed {max(0, expected - n)}")


if __name__ == "__main__":
    main()
