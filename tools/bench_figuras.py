#!/usr/bin/env python3
"""Runs every benchmark program once and turns their JSON into the table and
the chart of docs/benchmarks.md.

  tools/bench_figuras.py run BUILD_DIR JSON_DIR     run build/bench/bench_* once each
  tools/bench_figuras.py chart JSON_DIR SVG_FILE    write the chart, print the table

Each goal names the program, the benchmark and how its ratio is read:
  ("counter", name)        a counter the benchmark reports itself
  ("pair", ours, ref)      real time of one benchmark over another's
`sense` is "speed" (higher is better, goal is a floor) or "time" (lower is
better, goal is a ceiling).
"""
import glob
import json
import os
import subprocess
import sys

GOALS = [
    # (area, label, program, benchmark, how, sense, goal)
    ("hashing", "MD5, 16 KiB vs libcrypto", "bench_hash", "BM_md5/16384/manual_time", ("counter", "ratio"), "speed", 1.05),
    ("hashing", "SHA-1 SHA-NI, 16 KiB", "bench_hash", "BM_sha1_shani/16384/manual_time", ("counter", "ratio"), "speed", 0.97),
    ("hashing", "SHA-1 SHA-NI, 64 B", "bench_hash", "BM_sha1_shani/64/manual_time", ("counter", "ratio"), "speed", 1.5),
    ("hashing", "SHA-1 portable, 16 KiB", "bench_hash", "BM_sha1_portable/16384/manual_time", ("counter", "ratio"), "speed", 0.5),
    ("hashing", "vxhash_sha256, 64 B (time)", "bench_hash", "BM_vxhash_sha256/64/manual_time", ("counter", "ratio"), "time", 1.3),
    ("hashing", "vxhash_sha256_hmac, 64 B (time vs one SHA-256)", "bench_hash", "BM_vxhash_sha256_hmac/64/manual_time", ("counter", "ratio"), "time", 2.5),
    ("hashing", "byte sum, 64 MiB vs memchr", "bench_hash", "BM_suma_bytes/67108864/manual_time", ("counter", "ratio"), "speed", 0.8),
    ("hashing", "weighted sum, 64 MiB vs memchr", "bench_hash", "BM_suma_ponderada/67108864/manual_time", ("counter", "ratio"), "speed", 0.4),
    ("codecs", "Base64 encode scalar vs EVP_EncodeBlock", "bench_codecs", "BM_b64_codifica/0/manual_time", ("counter", "ratio"), "speed", 1.5),
    ("codecs", "Base64 encode AVX2 vs EVP_EncodeBlock", "bench_codecs", "BM_b64_codifica/1/manual_time", ("counter", "ratio"), "speed", 4.0),
    ("codecs", "Base64 decode scalar vs EVP_DecodeBlock", "bench_codecs", "BM_b64_decodifica/0/manual_time", ("counter", "ratio"), "speed", 1.5),
    ("codecs", "Base64 decode AVX2 vs EVP_DecodeBlock", "bench_codecs", "BM_b64_decodifica/1/manual_time", ("counter", "ratio"), "speed", 4.0),
    ("codecs", "hex encode AVX2 vs 256-entry table", "bench_codecs", "BM_hex_codifica/1/manual_time", ("counter", "ratio"), "speed", 4.0),
    ("codecs", "hex decode AVX2 vs 256-entry table", "bench_codecs", "BM_hex_decodifica/1/manual_time", ("counter", "ratio"), "speed", 4.0),
    ("memory files", "fichmem_lee_unicode, 256 MiB vs one read", "bench_fichmem", "BM_lee_unicode/manual_time", ("counter", "ratio"), "speed", 0.9),
    ("memory files", "fichmem_crea_virual_de_fichero, 1 GiB (time)", "bench_fichmem", "BM_crea_virual/manual_time", ("counter", "ratio"), "time", 2.0),
    ("memory files", "field lookup, 64 MiB vs memmem", "bench_fichmem", "BM_busca_campo/manual_time", ("counter", "ratio"), "speed", 0.5),
    ("chunked", "send 256 MiB part by part vs one encode", "bench_fichmem_part", "BM_Enviar/iterations:3/repeats:5/manual_time_median", ("counter", "razon"), "speed", 0.7),
    ("chunked", "receive 256 MiB part by part vs decode + write", "bench_fichmem_part", "BM_Recibir/iterations:3/repeats:5/manual_time_median", ("counter", "razon"), "speed", 0.5),
    ("file layer", "f_lc_fwrite 256 MiB vs fwrite", "bench_ficheros", "BM_escritura_256MiB/iterations:20/manual_time", ("counter", "ratio"), "speed", 0.97),
    ("file layer", "f_lc_fread 256 MiB vs fread", "bench_ficheros", "BM_lectura_256MiB/iterations:20/manual_time", ("counter", "ratio"), "speed", 0.97),
    ("file layer", "f_lc_fopen + lc_fclose vs fopen + fclose (time)", "bench_ficheros", "BM_abrir_y_cerrar/manual_time", ("counter", "ratio"), "time", 3.0),
    ("mutexes", "vxmutex enter+leave, between applications (time)", "bench_vxmutex", "BM_entra_sal_entre_aplicaciones/manual_time", ("counter", "ratio"), "time", 2.0),
    ("mutexes", "vxmutex enter+leave, intra-process (time)", "bench_vxmutex", "BM_entra_sal_intra/manual_time", ("counter", "ratio"), "time", 2.0),
    ("mutexes", "create+destroy between applications (time)", "bench_vxmutex", "BM_crea_destruye_entre_aplicaciones/manual_time", ("counter", "ratio"), "time", 2.0),
    ("sync", "safemutex enter+leave vs std::mutex (time)", "bench_sincronizacion", None, ("pair", "BM_Safemutex", "BM_StdMutex"), "time", 3.0),
    ("sync", "vxmutexrw read enter+leave vs vxmutex (time)", "bench_sincronizacion", None, ("pair", "BM_VxmutexrwLectura", "BM_Vxmutex"), "time", 3.0),
    ("sync", "multiinst probe vs open + OFD lock + close (time)", "bench_sincronizacion", None, ("pair", "BM_MultiinstSonda", "BM_OpenOfdLockClose"), "time", 2.0),
]


def run(build, out):
    os.makedirs(out, exist_ok=True)
    for prog in sorted(glob.glob(os.path.join(build, "bench", "bench_*"))):
        if not os.access(prog, os.X_OK) or prog.endswith(".json"):
            continue
        name = os.path.basename(prog)
        print("running", name, file=sys.stderr)
        subprocess.run([prog, "--benchmark_out=" + os.path.join(out, name + ".json"), "--benchmark_out_format=json"],
                       stdout=subprocess.DEVNULL, check=True)


def load(out):
    data = {}
    for f in glob.glob(os.path.join(out, "bench_*.json")):
        with open(f) as fh:
            d = json.load(fh)
        rows = {}
        for b in d["benchmarks"]:
            # With repetitions, the median stands for the benchmark.
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            key = b["name"]
            if b.get("run_type") == "aggregate" and not key.endswith("_median"):
                continue
            rows[key] = b
            if key.endswith("_median"):
                rows.setdefault(key[: -len("_median")], b)
        data[os.path.basename(f)[: -len(".json")]] = rows
    return data


def measure(data, prog, bench, how):
    rows = data.get(prog, {})
    if how[0] == "counter":
        b = rows.get(bench)
        return None if b is None else b.get(how[1])
    ours, ref = rows.get(how[1]), rows.get(how[2])
    if ours is None or ref is None:
        return None
    return ours["real_time"] / ref["real_time"]


def chart(out, svg):
    data = load(out)
    results = []
    for area, label, prog, bench, how, sense, goal in GOALS:
        v = measure(data, prog, bench, how)
        met = v is not None and (v >= goal if sense == "speed" else v <= goal)
        # Margin over the goal, > 1 when met, whatever the sense.
        margin = None if v is None else (v / goal if sense == "speed" else goal / v)
        results.append((area, label, v, sense, goal, met, margin))

    print("| Area | Case | Measured | Goal | |")
    print("|---|---|---|---|---|")
    for area, label, v, sense, goal, met, margin in results:
        m = "n/a" if v is None else f"{v:.2f}×"
        g = (">= " if sense == "speed" else "<= ") + f"{goal:g}×"
        print(f"| {area} | {label} | {m} | {g} | {'met' if met else 'NOT met'} |")

    row_h, left, width = 22, 430, 420
    height = 60 + row_h * len(results)
    top = max([r[6] for r in results if r[6]] + [2.0])
    scale = width / min(top, 10.0)
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 80}" height="{height}" '
        'font-family="sans-serif" font-size="12">',
        f'<text x="10" y="20" font-size="14">zuzive benchmarks: margin over each goal (measured / goal for speed, '
        'goal / measured for time; 1 = the goal)</text>',
    ]
    x1 = left + scale * 1.0
    for i, (area, label, v, sense, goal, met, margin) in enumerate(results):
        y = 40 + i * row_h
        parts.append(f'<text x="10" y="{y + 14}">{area}: {label}</text>')
        if margin is not None:
            w = min(margin, 10.0) * scale
            colour = "#3a7d44" if met else "#c0392b"
            parts.append(f'<rect x="{left}" y="{y + 3}" width="{w:.1f}" height="{row_h - 8}" fill="{colour}"/>')
            parts.append(f'<text x="{left + w + 4:.1f}" y="{y + 14}">{v:.2f}×</text>')
    parts.append(f'<line x1="{x1:.1f}" y1="32" x2="{x1:.1f}" y2="{height - 10}" stroke="black" stroke-dasharray="4 3"/>')
    parts.append("</svg>")
    with open(svg, "w") as fh:
        fh.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "run":
        run(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "chart":
        chart(sys.argv[2], sys.argv[3])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
