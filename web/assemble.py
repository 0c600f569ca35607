#!/usr/bin/python3
"""Puts the page together from its sources and the linked program.

    assemble.py --source web --program DIR --font TTF --icon SVG --out DIR
                [--texts FILE...] [--coverage FILE]

Writes into --out everything a plain web server serves:

- the font cut to the characters the program shows (WOFF2): Latin-1, the
  typographic marks and arrows a text may use, and every character outside
  ASCII that the --texts files contain (C++ escapes, HTML entities and
  JavaScript escapes decoded); a character the font lacks is named (the
  browser takes it from another font). --coverage gets the code points the
  cut font and the whole font have, for the tests;
- the program (starsim.js, starsim.wasm) as linked and gzip-compressed
  beside it (the page unpacks it itself where the browser can, so that a
  server that compresses nothing still sends a third of the bytes);
- the icons drawn from the SVG (rsvg-convert), the favicon, the manifest;
- index.html, loader.js and every other file of --source (page.js,
  page.css, pictures...), every reference to another file of the page
  carrying the first hex digits of that file's SHA-256 ("page.js?v=1a2b..."):
  a URL names one content, so neither the browser's cache nor the offline
  copy can mix two builds;
- sw.js, the service worker, with the build's version (a hash of
  index.html, which names every other file by its hash, directly or through
  the manifest and loader.js) and the list of files with their full SHA-256.
"""
import argparse
import gzip
import hashlib
import html
import io
import json
import logging
import os
import re
import subprocess
import sys
import tempfile

from fontTools import subset as font_subset
from fontTools.ttLib import TTFont
from PIL import Image

# Characters the page may show whatever the texts say: printable Latin-1,
# dashes, quotes, bullets, ellipsis, primes, angle quotes, minus, the
# multiplication and middle dots, arrows, and the replacement character.
SAFE = ([(0x20, 0x7E), (0xA0, 0xFF), (0x2010, 0x2027), (0x2030, 0x203A), (0x2190, 0x2195), (0x2212, 0x2212),
         (0x2022, 0x2022), (0xFFFD, 0xFFFD)])

ESCAPE = re.compile(r'\\u\{([0-9a-fA-F]+)\}|\\u([0-9a-fA-F]{4})|\\U([0-9a-fA-F]{8})|((?:\\x[0-9a-fA-F]{2})+)'
                    r'|&(#[0-9]+|#x[0-9a-fA-F]+|[a-zA-Z]+);')


def characters_in(path):
    """The characters outside ASCII that a source file's texts hold."""
    with open(path, encoding='utf-8') as f:
        text = f.read()
    found = {c for c in text if ord(c) > 0x7E}
    for m in ESCAPE.finditer(text):
        if m.group(1) or m.group(2) or m.group(3):
            found.add(chr(int(m.group(1) or m.group(2) or m.group(3), 16)))
        elif m.group(4):
            raw = bytes(int(h, 16) for h in m.group(4).split('\\x')[1:])
            # Only whole UTF-8 sequences are characters; other bytes are
            # bytes (a test of a broken name, say).
            try:
                found.update(c for c in raw.decode('utf-8') if ord(c) > 0x7E)
            except UnicodeDecodeError:
                pass
        else:
            entity = html.unescape(m.group(0))
            if len(entity) == 1:
                found.add(entity)
    return {c for c in found if ord(c) > 0x7E and c != '\ufeff'}


def cut_font(font, texts, out_font, coverage):
    # The font's FontForge time stamp table is dropped, as it should be:
    # no need to say so on every build.
    logging.getLogger('fontTools.subset').setLevel(logging.ERROR)
    wanted = {}
    for first, last in SAFE:
        for code in range(first, last + 1):
            wanted[code] = None
    for path in texts:
        for c in characters_in(path):
            wanted.setdefault(ord(c), path)
    # The same texts give the same bytes: no time stamp of this build in
    # the font, or every build would be a new one to every browser.
    whole = TTFont(font, recalcTimestamp=False)
    has = dict(whole.getBestCmap())
    for code, path in sorted(wanted.items()):
        if path and code not in has:
            print(f'assemble.py: warning: {path} shows U+{code:04X}, which {font} has no glyph for: the '
                  "browser takes it from another font", file=sys.stderr)
    options = font_subset.Options()
    options.flavor = 'woff2'
    options.layout_features = ['*']
    options.name_IDs = ['*']
    options.notdef_outline = True
    cutter = font_subset.Subsetter(options)
    cutter.populate(unicodes=sorted(code for code in wanted if code in has))
    cutter.subset(whole)
    font_subset.save_font(whole, out_font, options)
    if coverage:
        # For the tests: what the cut font has, and what the whole one had.
        with open(coverage, 'w', encoding='ascii') as f:
            json.dump({'cut': sorted(TTFont(out_font).getBestCmap()), 'whole': sorted(has)}, f)


def write(path, data):
    """Writes a file only when its bytes change, so that an unchanged file
    keeps its time and a server's answer to "changed since?" stays "no"."""
    try:
        with open(path, 'rb') as f:
            if f.read() == data:
                return
    except FileNotFoundError:
        pass
    with open(path + '.tmp', 'wb') as f:
        f.write(data)
    os.replace(path + '.tmp', path)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def packed(data):
    buffer = io.BytesIO()
    with gzip.GzipFile(fileobj=buffer, mode='wb', compresslevel=9, mtime=0, filename='') as f:
        f.write(data)
    return buffer.getvalue()


def icon(svg, size):
    return subprocess.run(['rsvg-convert', '-w', str(size), '-h', str(size), svg], check=True,
                          stdout=subprocess.PIPE).stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--source', required=True)
    parser.add_argument('--program', required=True)
    parser.add_argument('--font', required=True)
    parser.add_argument('--icon', required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--texts', nargs='*', default=[])
    parser.add_argument('--coverage')
    a = parser.parse_args()
    os.makedirs(a.out, exist_ok=True)
    files = {}  # name -> bytes, as served

    # The page's own files: every file in --source but the ones this
    # script makes something of (and its sources for the program).
    made = {'index.html', 'loader.js', 'sw.js', 'manifest.webmanifest', 'assemble.py'}
    own = sorted(n for n in os.listdir(a.source)
                 if os.path.isfile(os.path.join(a.source, n)) and n not in made and not n.endswith(('.cpp', '.h')))
    texts = [n for n in own if n.endswith(('.js', '.css', '.html', '.svg'))]

    with tempfile.TemporaryDirectory() as scratch:
        cut = os.path.join(scratch, 'font.woff2')
        cut_font(a.font, [os.path.join(a.source, n) for n in ['index.html', 'loader.js'] + texts] + a.texts, cut,
                 a.coverage)
        files['DejaVuSans.woff2'] = read(cut)
    for name in ('starsim.js', 'starsim.wasm'):
        files[name] = read(os.path.join(a.program, name))
        files[name + '.gz'] = packed(files[name])
    files['icon-32.png'] = icon(a.icon, 32)
    files['icon-192.png'] = icon(a.icon, 192)
    files['icon-512.png'] = icon(a.icon, 512)
    favicon = io.BytesIO()
    Image.open(io.BytesIO(icon(a.icon, 48))).save(favicon, format='ICO', sizes=[(16, 16), (32, 32), (48, 48)])
    files['favicon.ico'] = favicon.getvalue()

    digest = {}

    def versioned(name):
        if name not in digest:
            digest[name] = hashlib.sha256(files[name]).hexdigest()
        return f'{name}?v={digest[name][:16]}'

    def refer(text, names):
        # Every quoted mention of a file of the page, as an attribute, a
        # string or a CSS url(), names its version.
        for name in names:
            text = re.sub(r'(["\'(])' + re.escape(name) + r'(["\')])',
                          lambda m: m.group(1) + versioned(name) + m.group(2), text)
        return text

    source = lambda name: read(os.path.join(a.source, name))
    # First what refers to nothing (pictures, the font), then the style and
    # scripts that may refer to them, then the page that refers to all.
    leaves = [n for n in own if n not in texts]
    for name in leaves:
        files[name] = source(name)
    leaves += ['DejaVuSans.woff2', 'icon-32.png', 'icon-192.png', 'icon-512.png', 'favicon.ico']
    for name in texts:
        files[name] = refer(source(name).decode('utf-8'), leaves).encode('utf-8')
    files['manifest.webmanifest'] = refer(source('manifest.webmanifest').decode('utf-8'), leaves).encode('utf-8')
    # What the loader fetches itself, with the bytes it will count.
    program = {name: {'url': versioned(name), 'bytes': len(files[name])}
               for name in ('starsim.js', 'starsim.wasm', 'starsim.js.gz', 'starsim.wasm.gz')}
    files['loader.js'] = source('loader.js').decode('utf-8').replace(
        '"{{program}}"', json.dumps(program, sort_keys=True)).encode('utf-8')
    common = leaves + texts + ['loader.js', 'manifest.webmanifest']
    # The page starts the packed program's download at once (most browsers
    # unpack it; one that cannot asks for the plain files later).
    files['index.html'] = refer(source('index.html').decode('utf-8'),
                                common + ['starsim.js.gz', 'starsim.wasm.gz']).encode('utf-8')

    # The offline copy: every file the page may ask for, by its URL and
    # full hash. The program goes packed where the browser can unpack it.
    everything = lambda name: (versioned(name) if name != 'index.html' else 'index.html',
                               hashlib.sha256(files[name]).hexdigest())
    build = {
        'version': hashlib.sha256(files['index.html']).hexdigest()[:16],
        'files': [everything(n) for n in ['index.html'] + common],
        'packed': [everything(n) for n in ('starsim.js.gz', 'starsim.wasm.gz')],
        'plain': [everything(n) for n in ('starsim.js', 'starsim.wasm')],
    }
    files['sw.js'] = ('// Generated by web/assemble.py: this build and its files.\nconst BUILD = ' +
                      json.dumps(build, indent=1) + ';\n' + source('sw.js').decode('utf-8')).encode('utf-8')

    for name, data in files.items():
        write(os.path.join(a.out, name), data)
    # A file of an earlier build's page that this one no longer has.
    for stale in ('DejaVuSans.ttf',):
        if os.path.exists(os.path.join(a.out, stale)):
            os.remove(os.path.join(a.out, stale))


if __name__ == '__main__':
    main()
