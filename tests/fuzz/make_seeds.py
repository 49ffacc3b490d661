#!/usr/bin/env python3
"""Writes the small seed corpus of the fuzz targets (corpus/<target>/).

Run from anywhere; the files are committed, so this is only needed to renew them.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("gbk")
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def crc16(b):
    crc = 0xFFFF
    for x in b:
        crc ^= x
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame(*b):
    b = bytes(b)
    c = crc16(b)
    return b + bytes([c & 0xFF, c >> 8])


# --- register record image: 576 bytes by offsets, then value bytes
def record(index, alias, length, va, name, mode, unit, remark, group, mn=0.0, dflt=0.0, mx=100.0):
    img = bytearray(576)

    def s(off, cap, text):
        b = text.encode("gbk")[:cap]
        img[off] = len(b)
        img[off + 1:off + 1 + len(b)] = b

    struct.pack_into("<i", img, 0, index)
    s(4, 100, alias)
    struct.pack_into("<ii", img, 108, length, va)
    s(116, 50, name)
    s(172, 10, mode)
    struct.pack_into("<ddd", img, 184, mn, dflt, mx)
    s(208, 10, unit)
    s(219, 255, remark)
    s(520, 50, group)
    return bytes(img)


put("fuzz_rrc_record", "speed", record(4, "速度", 2, 0x4000, "MotorSpeed", "REG_SET", "rpm", "[ST01] 速度", "电机") + b"\x03\xe8")
put("fuzz_rrc_record", "single", record(5, "增益", 4, 0x4002, "Gain", "FREG_SET", "", "", "控制", 0.0, 1.5, 9.5) + b"\x00\x00\x3f\xc0")
put("fuzz_rrc_record", "array", record(6, "表", 6, 0x4010, "Tab", "ARR_2SEE", "", "[WAVE]", "") + bytes(range(6)))
put("fuzz_rrc_record", "clamped_lengths", b"\xff" * 576)
put("fuzz_rrc_record", "short", b"\x00" * 100)

# --- settings file
put("fuzz_ini_file", "settings", (
    "[从机]\r\n从机个数=2\r\n当前从机=0\r\n从机0=驱动器 A\r\n从机1=驱动器 B\r\n"
    "[驱动器 A]\r\n站号=1\r\n通信协议=Modbus:RTU\r\n寄存器库文件=\"demo.rrc\"\r\n; comment\r\n"
    "[cmprtComm]\r\nPort=/tmp/ttyV0\r\nBaudRate=Custom\r\nCustomBaudRate=250000\r\n"))
put("fuzz_ini_file", "int_min", "[从机1]\n站号=-0x80000000\n重试=-2147483648\n")
put("fuzz_ini_file", "odd", "站号=-0x7FFFFFFF\n[从机1]\n站号=0x7fffffff\n[ 从机 ]\n从机个数 = 2000000000 \n[broken\n=x\n")

# --- C-source entries
put("fuzz_reg_source", "table", (
    "/* 寄存器表 */\r\n"
    "//  [Register Addr] [Write Hook]\r\n"
    "{(u16 *)&MotorSpeed, sizeof(MotorSpeed), REG_SEE, RDNULL}, // rpm;Motor;Speed;[ST01] measured\r\n"
    "{(u16 *)&Gain, sizeof(Gain), FREG_SET, WRNULL, 0, 10, 1, EEP_ADDR(3)}, // ;控制;增益;[F02][P1] 说明\r\n"
    "  {(u8 *)&Tab[0], sizeof(Tab), ARR_2SEE, RDNULL},\r\n"
    "x {(u16*)&A, sizeof(A), REG_SET, B}, // a;b\r\n"))
put("fuzz_reg_source", "odd", "{}\n{*)sizeof}\n{,,,}\n}{\n// {(u16 *)&A, sizeof(A), REG_SEE, RDNULL},\n")

# --- backup file
put("fuzz_para_backup", "backup", (
    "------------驱动器 A------------2024/1/2 3:04:05\r\n"
    "    3. (2 )         1000 = 速度给定\r\n"
    "    4. (2 )          -20 = 转矩偏置\r\n"
    "    6. (4 )       1.5e10 = 位置增益\r\n"))
put("fuzz_para_backup", "odd", "1.(2)=\n.()x=y\n 99999999999. (2) 1 = a\n5. (x) 1 = b\r7 ) = (\n")


# --- Intel HEX
def hexline(count, off, typ, data):
    b = bytes([count, off >> 8, off & 0xFF, typ]) + bytes(data)
    return ":" + b.hex().upper() + "%02X" % ((-sum(b)) & 0xFF)


put("fuzz_hex_reader", "image", "\r\n".join([
    hexline(2, 0, 4, [0x08, 0x00]),
    hexline(16, 0, 0, range(16)),
    hexline(4, 0x10, 0, [1, 2, 3, 4]),
    hexline(4, 0, 5, [0x08, 0, 0, 0x35]),
    ":00000001FF", ""]))
put("fuzz_hex_reader", "corrupt", ":10000000\n:0400100001020304E1\nnot a record\n:00000001FF\n:00000001FF\n")

# --- transport: kind, mode, length, address (2), station, retry, then reads (n, fail?, bytes)
def tx(kind, mode, length, addr, station, retry, reads):
    b = bytes([kind, mode, length & 0xFF, addr >> 8, addr & 0xFF, station, retry])
    for i, (fail, data) in enumerate(reads):
        if i < 2:
            b += bytes([len(data)])
        b += bytes([0xEE if fail else 0]) + data
    return b


put("fuzz_transport_reply", "read_ok", tx(0, 2, 2, 0x4000, 1, 0, [(False, frame(1, 3, 2, 0x03, 0xE8))]))
put("fuzz_transport_reply", "read_exception", tx(0, 0, 4, 0x4000, 1, 1, [(False, frame(1, 0x83, 2)), (False, frame(1, 3, 4, 0, 1, 0, 2))]))
put("fuzz_transport_reply", "write_echo", tx(1, 2, 2, 0x4000, 1, 0, [(False, frame(1, 0x10, 0x40, 0, 0, 1))]))
put("fuzz_transport_reply", "single_failure", tx(2, 2, 2, 0x4000, 1, 1, [(True, b""), (False, frame(1, 6, 0x40, 0, 0x12, 0x34))]))
put("fuzz_transport_reply", "coil", tx(3, 0, 1, 0x0010, 1, 0, [(False, frame(1, 5, 0, 0x10, 0xFF, 0))]))
put("fuzz_transport_reply", "descriptor", tx(4, 0, 2, 0x4000, 1, 0, [(False, frame(1, 0x5A, *range(23)))]))
put("fuzz_transport_reply", "split", tx(0, 2, 2, 0x4000, 1, 2, [(False, b"\x01\x03"), (False, b"\x02"), (False, b"\x03\xe8\x00\x00")]))


# --- waveform stream: 4 x (mode, length, on, sign), depth (2), mask (4+1), shift, errLen (4), stream
def wave(chans, depth, stream, mask=0xFFFF, shift=0, err=2):
    b = b""
    for mode, length, on, sign in chans:
        b += bytes([mode, length & 0xFF, on, sign])
    b += struct.pack(">H", depth) + struct.pack(">I", mask >> 8) + bytes([mask & 0xFF, shift & 0xFF])
    b += struct.pack(">i", err) + stream
    return b


put("fuzz_wave_stream", "plot_two", wave([(2, 2, 1, 1), (4, 4, 1, 0), (0, 2, 0, 0), (0, 2, 0, 0)], 8,
                                        bytes(range(48))))
put("fuzz_wave_stream", "all_four", wave([(0, 1, 1, 0), (3, 2, 1, 1), (5, 4, 1, 0), (8, 2, 1, 0)], 4,
                                        bytes(range(200, 256)), 0x0F0, 4))
put("fuzz_wave_stream", "short_stream", wave([(1, 4, 1, 1), (0, 0, 0, 0), (0, 0, 0, 0), (0, 0, 0, 0)], 100,
                                            b"\x80\x00\x00\x01" * 3, 0xFFFFFFFFFF, 255, -1))
