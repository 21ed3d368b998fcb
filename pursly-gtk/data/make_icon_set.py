#!/usr/bin/env python3
"""Builds the app's icon folder: its own "pursly-" icons plus a finance-sized share of the
Tabler outline icons, as "tabler-<name>.svg" drawn with stroke="#222222".

The Tabler package itself is fetched at build time (npm) and never kept in the source tree.
"""
import argparse
import json
import pathlib
import re
import shutil
import sys

STROKE = 'stroke="#222222"'

# Icons the app refers to by name: default categories, subscription categories, achievements,
# buttons. The build fails when one of them is missing from the package.
NAMED = """
alert-circle alert-triangle apps arrow-back-up award barbell brand-adobe brand-amazon brand-apple
brand-discord brand-disney brand-dropbox brand-github brand-google-one brand-hbo brand-netflix
brand-slack brand-spotify brand-steam brand-twitch brand-whatsapp brand-xbox brand-youtube
brand-zoom bulb burger bus calendar-check cash chart-arrows-vertical clock-check cloud coins crown
device-gamepad device-laptop device-mobile device-nintendo diamond download edit flame gift
heartbeat home hourglass-high info-circle list-check moneybag movie news plane player-pause
player-play receipt repeat rocket rosette-discount-check school shield-check shield-star
shopping-bag shopping-cart sparkles star target-arrow trash trending-up trophy wallet
""".split()

# Categories of the package's icons.json that fit a finance app's categories.
CATEGORIES = [
    "E-commerce", "Currencies", "Food", "Vehicles", "Buildings", "Health", "Charts",
    "Sport", "Nature", "Weather", "Animals", "Devices",
]

# Variants that only add a status badge to another icon of the set ("cash-plus", "home-off"):
# left out so the picker shows one icon per thing.
BADGES = {
    "off", "bolt", "cancel", "check", "code", "cog", "dollar", "down", "exclamation", "flame",
    "heart", "key", "minus", "pause", "pin", "plus", "question", "search", "share", "spark",
    "star", "up", "x", "edit", "discount", "move", "back", "filled", "left", "right", "euro",
    "pound", "yen", "yuan", "rupee", "bitcoin", "dot", "link", "lock", "stats", "starred",
    "chevron",
}

# Families of the chosen categories that are not things money is spent on.
SKIP_PREFIXES = ("signal-", "xbox-", "playstation-", "viewport-", "keyboard-")

NAME_RE = re.compile(r"^[a-z0-9-]+$")


def is_badge_variant(name, all_names):
    parts = name.split("-")
    for cut in (1, 2):
        if len(parts) > cut and parts[-cut] in BADGES and "-".join(parts[:-cut]) in all_names:
            return True
    return False


def choose(index):
    outline = {n for n, v in index.items() if "outline" in v.get("styles", {})}
    chosen = set()
    for name in NAMED:
        if name not in outline:
            sys.exit(f"make_icon_set: the Tabler package has no outline icon '{name}'")
        chosen.add(name)
    for name in outline:
        if index[name].get("category") not in CATEGORIES:
            continue
        if name.startswith(SKIP_PREFIXES) or re.search(r"-\d+$", name) or is_badge_variant(name, outline):
            continue
        chosen.add(name)
    return sorted(n for n in chosen if NAME_RE.match(n))


def convert(svg_text):
    text = svg_text.replace('stroke="currentColor"', STROKE)
    text = re.sub(r'\s+class="[^"]*"', "", text)
    # One line per element keeps the files small and the recolouring exact.
    text = re.sub(r"\s*\n\s*", " ", text).strip()
    text = text.replace("> <", ">\n<")
    if STROKE not in text:
        raise ValueError("no stroke to recolour")
    return text + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--package", required=True, help="unpacked @tabler/icons package folder")
    ap.add_argument("--own", required=True, help="folder of the app's own pursly-*.svg icons")
    ap.add_argument("--out", required=True, help="output folder (…/hicolor/scalable/actions)")
    ap.add_argument("--stamp", required=True)
    args = ap.parse_args()

    package = pathlib.Path(args.package)
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    index = json.loads((package / "icons.json").read_text(encoding="utf-8"))

    wanted = set()
    for own in sorted(pathlib.Path(args.own).glob("pursly-*.svg")):
        shutil.copyfile(own, out / own.name)
        wanted.add(own.name)
    for name in choose(index):
        source = package / "icons" / "outline" / f"{name}.svg"
        target = out / f"tabler-{name}.svg"
        target.write_text(convert(source.read_text(encoding="utf-8")), encoding="utf-8")
        wanted.add(target.name)
    # A smaller set after an update must not leave old files behind.
    for old in out.glob("*.svg"):
        if old.name not in wanted:
            old.unlink()

    pathlib.Path(args.stamp).write_text(f"{len(wanted)} icons\n", encoding="utf-8")
    print(f"make_icon_set: {len(wanted)} icons in {out}")


if __name__ == "__main__":
    main()
