# The peers of the trace-file benchmark, timed on the same frames as ours:
#   peers.py csv|asc|openpyxl ROWS OUTFILE
# Frames: identifiers 0x18FF50E5 (extended) and 0x123 in turn, 8 data bytes
# holding the frame number (little-endian). Building the frames is not timed;
# writing them is. Prints "<rows> <seconds>".
import sys
import time

mode, rows, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]

if mode in ("csv", "asc"):
    import can
    frames = []
    t0 = 1700000000.0
    for i in range(rows):
        ext = i % 2 == 0
        frames.append(can.Message(timestamp=t0 + i / 20833.0, arbitration_id=0x18FF50E5 if ext else 0x123,
                                  is_extended_id=ext, dlc=8, data=i.to_bytes(8, "little")))
    writer = can.CSVWriter(out) if mode == "csv" else can.ASCWriter(out)
    start = time.perf_counter()
    for m in frames:
        writer.on_message_received(m)
    writer.stop()
    elapsed = time.perf_counter() - start
elif mode == "openpyxl":
    import openpyxl
    captions = ["序号", "时间", "传输方向", "帧ID", "帧类型", "帧格式", "数据长度", "数据"]
    table = []
    for i in range(rows):
        ext = i % 2 == 0
        data = " ".join("%02X" % b for b in i.to_bytes(8, "little")) + " "
        table.append([str(i % 60000), "10:20:30:%03d" % (i % 1000), "接收",
                      "0x%08X" % (0x18FF50E5 if ext else 0x123), "扩展帧" if ext else "标准帧", "数据帧", "8", data])
    start = time.perf_counter()
    wb = openpyxl.Workbook(write_only=True)
    ws = None
    for i, row in enumerate(table):
        if i % 65535 == 0:
            ws = wb.create_sheet("Sheet%d" % (i // 65535 + 1))
            ws.append(captions)
        ws.append(row)
    wb.save(out)
    elapsed = time.perf_counter() - start
else:
    sys.exit("unknown mode " + mode)
print(rows, elapsed)
