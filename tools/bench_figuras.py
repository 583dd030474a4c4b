#!/usr/bin/env python3
"""Runs every benchmark program once and turns their JSON into the table and
the chart of docs/benchmarks.md.

  tools/bench_figuras.py regen [BUILD_DIR [DOC_DIR]]  run everything, rewrite docs/benchmarks.{md,svg}
  tools/bench_figuras.py run BUILD_DIR JSON_DIR     run build/bench/bench_* once each
  tools/bench_figuras.py chart JSON_DIR SVG_FILE    write the chart, print the table

Each goal names the program, the benchmark and how its ratio is read:
  ("counter", name)        a counter the benchmark reports itself
  ("pair", ours, ref)      real time of one benchmark over another's
`sense` is "speed" (higher is better, goal is a floor) or "time" (lower is
better, goal is a ceiling). Each figure is the median of the repetitions'
ratios, with their minimum and maximum as the spread.
"""
import glob
import json
import os
import shutil
import subprocess
import sys

GOALS = [
    # (area, label, program, benchmark, how, sense, goal, limit)
    # limit: None, or ("ref", text): the reference is the machine's limit
    # for this work (one memchr pass, one read, memcpy), shown in GB/s.
    ("hashing", "MD5, 16 KiB vs libcrypto", "bench_hash", "BM_md5/16384/manual_time", ("counter", "ratio"), "speed", 1.05, None),
    ("hashing", "SHA-1 SHA-NI, 16 KiB", "bench_hash", "BM_sha1_shani/16384/manual_time", ("counter", "ratio"), "speed", 0.97, None),
    ("hashing", "SHA-1 SHA-NI, 64 B", "bench_hash", "BM_sha1_shani/64/manual_time", ("counter", "ratio"), "speed", 1.5, None),
    ("hashing", "SHA-1 portable, 16 KiB", "bench_hash", "BM_sha1_portable/16384/manual_time", ("counter", "ratio"), "speed", 0.5, None),
    ("hashing", "vxhash_sha256_buffer 64 B vs libcrypto, reused context", "bench_hash", "BM_sha256_buffer_reusado/64/manual_time", ("counter", "ratio"), "speed", 1.2, None),
    ("hashing", "vxhash_sha256_hmac 64 B vs libcrypto HMAC, reused context", "bench_hash", "BM_hmac_reusado/64/manual_time", ("counter", "ratio"), "speed", 1.2, None),
    ("hashing", "vxhash_sha256, 64 B vs fresh libcrypto context (time)", "bench_hash", "BM_vxhash_sha256/64/manual_time", ("counter", "ratio"), "time", 1.3, None),
    ("hashing", "vxhash_sha256_hmac, 64 B vs one SHA-256 (time)", "bench_hash", "BM_vxhash_sha256_hmac/64/manual_time", ("counter", "ratio"), "time", 2.5, None),
    ("hashing", "byte sum, 64 MiB vs memchr", "bench_hash", "BM_suma_bytes/67108864/manual_time", ("counter", "ratio"), "speed", 0.9, ("ref", "memchr")),
    ("hashing", "weighted sum, 64 MiB vs memchr", "bench_hash", "BM_suma_ponderada/67108864/manual_time", ("counter", "ratio"), "speed", 0.4, ("ref", "memchr")),
    ("codecs", "Base64 encode scalar vs EVP_EncodeBlock", "bench_codecs", "BM_b64_codifica/0/manual_time", ("counter", "ratio"), "speed", 1.5, None),
    ("codecs", "Base64 encode AVX2 vs EVP_EncodeBlock", "bench_codecs", "BM_b64_codifica/1/manual_time", ("counter", "ratio"), "speed", 4.0, None),
    ("codecs", "Base64 encode AVX-512 vs EVP_EncodeBlock", "bench_codecs", "BM_b64_codifica/2/manual_time", ("counter", "ratio"), "speed", 4.0, None),
    ("codecs", "Base64 decode scalar vs EVP_DecodeBlock", "bench_codecs", "BM_b64_decodifica/0/manual_time", ("counter", "ratio"), "speed", 1.5, None),
    ("codecs", "Base64 decode AVX2 vs EVP_DecodeBlock", "bench_codecs", "BM_b64_decodifica/1/manual_time", ("counter", "ratio"), "speed", 4.0, None),
    ("codecs", "Base64 decode AVX-512 vs EVP_DecodeBlock", "bench_codecs", "BM_b64_decodifica/2/manual_time", ("counter", "ratio"), "speed", 4.0, None),
    ("codecs", "Base64 encode AVX-512 vs AVX2, 1 MiB", "bench_codecs", "BM_b64_avx512_avx2/0/manual_time", ("counter", "ratio"), "speed", 1.5, None),
    ("codecs", "Base64 decode AVX-512 vs AVX2, 1 MiB", "bench_codecs", "BM_b64_avx512_avx2/1/manual_time", ("counter", "ratio"), "speed", 1.5, None),
    ("codecs", "Base64 encode 256 MiB, public call vs malloc + EVP", "bench_codecs", "BM_b64_codifica_256MiB/manual_time", ("counter", "ratio"), "speed", 4.0, None),
    ("codecs", "Base64 decode 256 MiB, public call vs malloc + EVP", "bench_codecs", "BM_b64_decodifica_256MiB/manual_time", ("counter", "ratio"), "speed", 4.0, None),
    ("codecs", "hex encode AVX2 vs 256-entry table", "bench_codecs", "BM_hex_codifica/1/manual_time", ("counter", "ratio"), "speed", 4.0, None),
    ("codecs", "hex decode AVX2 vs 256-entry table", "bench_codecs", "BM_hex_decodifica/1/manual_time", ("counter", "ratio"), "speed", 4.0, None),
    ("memory files", "fichmem_lee_unicode, 256 MiB vs one read", "bench_fichmem", "BM_lee_unicode/manual_time", ("counter", "ratio"), "speed", 0.9, ("ref", "read")),
    ("memory files", "fichmem_lee_unicode_seguro, 1 GiB vs open + malloc + read", "bench_fichmem", "BM_lee_unicode_seguro_1GiB/manual_time", ("counter", "ratio"), "speed", 3.0, ("ref", "read")),
    ("memory files", "fichmem_crea_virual_de_fichero, 1 GiB (time)", "bench_fichmem", "BM_crea_virual/manual_time", ("counter", "ratio"), "time", 2.0, None),
    ("memory files", "field lookup, 64 MiB vs memmem of both markers", "bench_fichmem", "BM_busca_campo/manual_time", ("counter", "ratio"), "speed", 0.5, None),
    ("memory files", "field lookup, 64 MiB vs one memchr pass", "bench_fichmem", "BM_busca_campo_memchr/64/manual_time", ("counter", "ratio"), "speed", 0.6, ("ref", "memchr")),
    ("memory files", "field lookup, 1 GiB vs one memchr pass", "bench_fichmem", "BM_busca_campo_memchr/1024/manual_time", ("counter", "ratio"), "speed", 0.6, ("ref", "memchr")),
    ("chunked", "send 256 MiB part by part vs one encode", "bench_fichmem_part", "BM_Enviar/iterations:3/repeats:5/manual_time", ("counter", "razon"), "speed", 0.7, None),
    ("chunked", "receive 256 MiB part by part vs decode + write", "bench_fichmem_part", "BM_Recibir/iterations:3/repeats:5/manual_time", ("counter", "razon"), "speed", 0.5, None),
    ("file layer", "f_lc_fwrite 256 MiB vs fwrite", "bench_ficheros", "BM_escritura_256MiB/iterations:20/manual_time", ("counter", "ratio"), "speed", 0.97, None),
    ("file layer", "f_lc_fread 256 MiB vs fread", "bench_ficheros", "BM_lectura_256MiB/iterations:20/manual_time", ("counter", "ratio"), "speed", 0.97, None),
    ("file layer", "f_lc_fopen + lc_fclose vs fopen + fclose (time)", "bench_ficheros", "BM_abrir_y_cerrar/manual_time", ("counter", "ratio"), "time", 3.0, None),
    ("opening", "f_lc_fopen rb + lc_fclose vs fopen + fclose (time)", "bench_apertura", "BM_publica_frente_a_fopen/0/manual_time", ("counter", "ratio"), "time", 2.0, None),
    ("opening", "long-path open rb + close vs fopen + fclose (time)", "bench_apertura", "BM_capa_frente_a_fopen/0/0/manual_time", ("counter", "ratio"), "time", 2.0, None),
    ("opening", "the bare system calls of an rb open with its sharing mark vs fopen + fclose (time, shown)", "bench_apertura", "BM_suelo_frente_a_fopen/manual_time", ("counter", "ratio"), "time", None, None),
    ("opening", "f_lc_fopen rb with 4,096 streams of the file open vs none (time)", "bench_apertura", "BM_publica_con_4096_abiertos/iterations:30/manual_time", ("counter", "ratio"), "time", 1.2, None),
    ("opening", "long-path open rb with 4,096 streams of the file open vs none (time)", "bench_apertura", "BM_capa_con_4096_abiertos/iterations:30/manual_time", ("counter", "ratio"), "time", 1.2, None),
    ("mutexes", "vxmutex enter+leave, between applications vs bare robust shared pthread mutex (time)", "bench_vxmutex", "BM_entra_sal_entre_aplicaciones_vs_robusto/manual_time", ("counter", "ratio"), "time", 1.1, None),
    ("mutexes", "vxmutex enter+leave, intra-process vs std::mutex (time)", "bench_vxmutex", "BM_entra_sal_intra/manual_time", ("counter", "ratio"), "time", 1.5, None),
    ("mutexes", "vxmutex enter+leave, between applications vs std::mutex (time, shown)", "bench_vxmutex", "BM_entra_sal_entre_aplicaciones/manual_time", ("counter", "ratio"), "time", None, None),
    ("mutexes", "create+destroy between applications (time)", "bench_vxmutex", "BM_crea_destruye_entre_aplicaciones/manual_time", ("counter", "ratio"), "time", 2.0, None),
    ("sync", "safemutex enter+leave vs its twenty marks alone (time)", "bench_sincronizacion", None, ("pair", "BM_Safemutex", "BM_VeinteMarcasSolas"), "time", 1.15, None),
    ("sync", "safemutex enter+leave vs std::mutex (time, shown)", "bench_sincronizacion", None, ("pair", "BM_Safemutex", "BM_StdMutex"), "time", None, None),
    ("sync", "vxmutexrw read enter+leave vs vxmutex (time)", "bench_sincronizacion", None, ("pair", "BM_VxmutexrwLectura", "BM_Vxmutex"), "time", 3.0, None),
    ("sync", "multiinst probe vs open + OFD lock + close (time)", "bench_sincronizacion", None, ("pair", "BM_MultiinstSonda", "BM_OpenOfdLockClose"), "time", 2.0, None),
]

REPETITIONS = 5
# Seconds of the measured side per repetition: the references of the fast
# paths are 10-20 times slower, and each repetition runs both.
MIN_TIME = 0.05


# Every program runs on one processor (the last one), so that on a busy
# machine the scheduler does not move the two sides of a ratio between
# processors of different load. The benchmarks are single-threaded.
FIJA = ["taskset", "-c", str((os.cpu_count() or 1) - 1)] if shutil.which("taskset") else []


def run(build, out):
    os.makedirs(out, exist_ok=True)
    for prog in sorted(glob.glob(os.path.join(build, "bench", "bench_*"))):
        if not os.access(prog, os.X_OK) or prog.endswith(".json"):
            continue
        name = os.path.basename(prog)
        print("running", name, file=sys.stderr)
        # Benchmarks that fix their own repetitions keep them; every other
        # one runs REPETITIONS times, each repetition alternating the sides.
        subprocess.run(FIJA + [prog, f"--benchmark_repetitions={REPETITIONS}", f"--benchmark_min_time={MIN_TIME}",
                        "--benchmark_out=" + os.path.join(out, name + ".json"), "--benchmark_out_format=json"],
                       stdout=subprocess.DEVNULL, check=True)


def load(out):
    """Per program: benchmark name -> the list of its repetitions' rows."""
    data = {}
    for f in glob.glob(os.path.join(out, "bench_*.json")):
        with open(f) as fh:
            d = json.load(fh)
        rows, medians = {}, {}
        for b in d["benchmarks"]:
            if b.get("error_occurred"):
                continue
            name = b.get("run_name", b["name"])
            if b.get("run_type") == "aggregate":
                if b.get("aggregate_name") == "median":
                    medians[name] = b
                continue
            rows.setdefault(name, []).append(b)
        # A program that reports its aggregates only gives its median alone.
        for name, b in medians.items():
            rows.setdefault(name, [b])
        data[os.path.basename(f)[: -len(".json")]] = rows
    return data


def median(v):
    v = sorted(v)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def measure(data, prog, bench, how):
    """The ratio of each repetition (the goal's own sense), or []."""
    rows = data.get(prog, {})
    if how[0] == "counter":
        return [b[how[1]] for b in rows.get(bench, []) if how[1] in b]
    ours, ref = rows.get(how[1], []), rows.get(how[2], [])
    return [o["real_time"] / r["real_time"] for o, r in zip(ours, ref)]


def limit_gbs(data, prog, bench):
    """The reference's throughput in GB/s: bytes a call over its time."""
    speeds = []
    for b in data.get(prog, {}).get(bench, []):
        bps, ns, ref_ns = b.get("bytes_per_second"), b.get("ns"), b.get("ref_ns")
        if bps and ns and ref_ns:
            speeds.append(bps * ns / ref_ns / 1e9)
    return median(speeds) if speeds else None


def results_of(out):
    data = load(out)
    results = []
    for area, label, prog, bench, how, sense, goal, limit in GOALS:
        v = measure(data, prog, bench, how)
        r = dict(area=area, label=label, sense=sense, goal=goal, n=len(v))
        if v:
            r["value"], r["low"], r["high"] = median(v), min(v), max(v)
            # A row without a goal is shown for information.
            r["met"] = None if goal is None else (r["value"] >= goal if sense == "speed" else r["value"] <= goal)
            # Speed-up over the reference whatever the sense: time ratios inverted.
            inv = (lambda x: x) if sense == "speed" else (lambda x: 1 / x)
            r["speedup"], r["s_goal"] = inv(r["value"]), None if goal is None else inv(goal)
            r["s_low"], r["s_high"] = sorted((inv(r["low"]), inv(r["high"])))
        if limit and bench:
            r["limit"] = (limit[1], limit_gbs(data, prog, bench))
        results.append(r)
    return results


def table(results):
    lines = ["| Area | Case | Measured (median) | Spread (min–max) | Goal | | Limit |", "|---|---|---|---|---|---|---|"]
    for r in results:
        g = "—" if r["goal"] is None else (">= " if r["sense"] == "speed" else "<= ") + f"{r['goal']:g}×"
        lim = ""
        if "limit" in r and r["limit"][1]:
            lim = f"{r['limit'][0]} {r['limit'][1]:.1f} GB/s"
        if "value" not in r:
            lines.append(f"| {r['area']} | {r['label']} | n/a | | {g} | | {lim} |")
            continue
        lines.append(f"| {r['area']} | {r['label']} | {r['value']:.2f}× | {r['low']:.2f}–{r['high']:.2f}× ({r['n']}) "
                     f"| {g} | {'shown' if r['met'] is None else 'met' if r['met'] else 'NOT met'} | {lim} |")
    return "\n".join(lines)


def svg(results, path):
    """One row per goal, all read the same way: the speed-up over the
    reference (time ratios inverted), on a log scale. The bar is the median,
    the whisker the spread over the repetitions, the black tick the goal,
    the grey tick the machine's limit where the reference is that limit."""
    import math
    row_h, left, width = 22, 470, 440
    lo, hi = 0.25, 32.0
    def x(v):
        v = min(max(v, lo), hi)
        return left + width * (math.log(v) - math.log(lo)) / (math.log(hi) - math.log(lo))
    height = 80 + row_h * len(results)
    p = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 150}" height="{height}" '
         'font-family="sans-serif" font-size="12">',
         '<text x="10" y="20" font-size="14">zuzive benchmarks: speed-up over each reference (right is better; '
         'time ratios inverted)</text>',
         '<text x="10" y="38" font-size="11">bar: median; whisker: min–max of the repetitions; black tick: goal; '
         'grey tick: machine limit; label: measured / goal</text>']
    for t in (0.25, 0.5, 1, 2, 4, 8, 16, 32):
        p.append(f'<line x1="{x(t):.1f}" y1="48" x2="{x(t):.1f}" y2="{height - 20}" stroke="#ddd"/>')
        p.append(f'<text x="{x(t) - 8:.1f}" y="{height - 6}" font-size="10">{t:g}×</text>')
    for i, r in enumerate(results):
        y = 52 + i * row_h
        p.append(f'<text x="10" y="{y + 14}">{r["area"]}: {r["label"]}</text>')
        if "value" not in r:
            continue
        colour = "#7f8c8d" if r["met"] is None else "#3a7d44" if r["met"] else "#c0392b"
        x0 = x(1.0) if r["speedup"] >= 1 else x(r["speedup"])
        w = abs(x(r["speedup"]) - x(1.0))
        p.append(f'<rect x="{x0:.1f}" y="{y + 4}" width="{max(w, 1):.1f}" height="{row_h - 10}" fill="{colour}"/>')
        p.append(f'<line x1="{x(r["s_low"]):.1f}" y1="{y + 10}" x2="{x(r["s_high"]):.1f}" y2="{y + 10}" stroke="black"/>')
        if r["s_goal"] is not None:
            p.append(f'<line x1="{x(r["s_goal"]):.1f}" y1="{y + 1}" x2="{x(r["s_goal"]):.1f}" y2="{y + row_h - 3}" '
                     'stroke="black" stroke-width="2"/>')
        if "limit" in r and r["limit"][1]:
            p.append(f'<line x1="{x(1.0):.1f}" y1="{y + 1}" x2="{x(1.0):.1f}" y2="{y + row_h - 3}" '
                     'stroke="#888" stroke-width="3"/>')
        goal_txt = "no goal" if r["s_goal"] is None else f'{r["s_goal"]:.2g}×'
        right = max(x(r["speedup"]), x(r["s_high"]), x(r["s_goal"]) if r["s_goal"] is not None else 0)
        p.append(f'<text x="{right + 6:.1f}" y="{y + 14}">{r["speedup"]:.2f}× / {goal_txt}</text>')
    p.append(f'<line x1="{x(1):.1f}" y1="48" x2="{x(1):.1f}" y2="{height - 20}" stroke="black" stroke-dasharray="4 3"/>')
    p.append("</svg>")
    with open(path, "w") as fh:
        fh.write("\n".join(p) + "\n")


def chart(out, path):
    results = results_of(out)
    print(table(results))
    svg(results, path)


BEGIN, END = "<!-- bench_figuras: table -->", "<!-- bench_figuras: end -->"


def regen(build, doc_dir):
    """Runs everything once, then rewrites the chart and the table in
    docs/benchmarks.md (between its two markers), with the run's date and
    load."""
    import datetime
    import tempfile
    out = tempfile.mkdtemp(prefix="zuzive-bench-")
    carga0 = os.getloadavg()[0]
    run(build, out)
    carga1 = os.getloadavg()[0]
    results = results_of(out)
    svg(results, os.path.join(doc_dir, "benchmarks.svg"))
    missed = [r for r in results if "value" in r and r["met"] is False]
    cpu = ""
    try:
        with open("/proc/cpuinfo") as fh:
            cpu = next(l.split(":", 1)[1].strip() for l in fh if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    texto = [BEGIN, "",
             f"Run of {datetime.date.today().isoformat()} on {os.cpu_count()} × {cpu}, load average "
             f"{carga0:.1f} at the start and {carga1:.1f} at the end; {REPETITIONS} repetitions per figure "
             "(each alternating the sides), medians and min–max:", "", table(results), "",
             f"Goals missed in this run: {len(missed)}" + (": " + "; ".join(r["label"] for r in missed) if missed else "") + ".",
             "", END]
    md = os.path.join(doc_dir, "benchmarks.md")
    with open(md) as fh:
        doc = fh.read()
    a, b = doc.find(BEGIN), doc.find(END)
    nuevo = "\n".join(texto)
    doc = doc[:a] + nuevo + doc[b + len(END):] if a >= 0 and b > a else doc + "\n" + nuevo + "\n"
    with open(md, "w") as fh:
        fh.write(doc)
    print(table(results))


if __name__ == "__main__":
    if len(sys.argv) in (2, 3, 4) and sys.argv[1] == "regen":
        regen(sys.argv[2] if len(sys.argv) > 2 else "build", sys.argv[3] if len(sys.argv) > 3 else "docs")
    elif len(sys.argv) == 4 and sys.argv[1] == "run":
        run(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "chart":
        chart(sys.argv[2], sys.argv[3])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
