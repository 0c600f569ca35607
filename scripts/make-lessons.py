#!/usr/bin/python3
"""Writes the built-in lessons, lessons/*.json, from the orbits below.

    scripts/make-lessons.py [FOLDER]     (default: lessons/ of this tree)

Each lesson is a setup (formats/setup.h): a heavy star in slot 0, whose
place the picture follows, and the stars around it, in the star table's
units (display pixels, pixels per unit of time; gravity's constant 1, a
time step of 0.01 a pass). The orbits are worked out here, so that the files
hold plain numbers a teacher can read and change; the numbers are written in
their shortest exact form. What each lesson shows is checked, over 10,000
passes, by tests/test_lessons.cpp.

Every lesson is sized for the default display (312 x 279 pixels: 156 to the
left and right of slot 0, 139 up and down; a star farther than 295.5 from
slot 0 is put back on a new orbit) and the default pace (2,000 passes a
second): its orbits take some thousands of passes, a few seconds.
"""
import json
import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def circling(centre, radius, angle, pulling_mass, mass, clockwise=False):
    """A star on a circle of `radius` around `centre` (a star row), pulled
    by `pulling_mass`, at `angle`, anticlockwise on the screen."""
    speed = math.sqrt(pulling_mass / radius) * (-1 if clockwise else 1)
    return [centre[0] + radius * math.cos(angle), centre[1] + radius * math.sin(angle),
            centre[2] - speed * math.sin(angle), centre[3] + speed * math.cos(angle), mass]


def at_rest_together(stars):
    """Takes the motion of the whole system away from every star (the
    velocities relative to one another stay), so that the picture, which
    follows slot 0, does not drift across the sky."""
    total = sum(s[4] for s in stars)
    vx = sum(s[4] * s[2] for s in stars) / total
    vy = sum(s[4] * s[3] for s in stars) / total
    for s in stars:
        s[2] -= vx
        s[3] -= vy
    return stars


def ellipse_at_apocentre(peri, apo, pulling_mass, angle):
    """Position and velocity (relative) of a body at the far end of an
    ellipse with these nearest and farthest distances, at `angle`."""
    a = (peri + apo) / 2
    speed = math.sqrt(pulling_mass * (2 / apo - 1 / a))
    return [apo * math.cos(angle), apo * math.sin(angle), -speed * math.sin(angle), speed * math.cos(angle)]


def kepler():
    sun = 8000.0
    stars = [[0.0, 0.0, 0.0, 0.0, sun]]
    # The inner planet on a circle of radius 40; the outer one on an ellipse
    # from 60 to 140, its far end to the left. Their orbits never meet.
    stars.append(circling(stars[0], 40, math.pi / 2, sun, 1))
    peri, apo = 60.0, 140.0
    a = (peri + apo) / 2
    speed = math.sqrt(sun * (2 / peri - 1 / a))
    stars.append([peri, 0.0, 0.0, speed, 1.0])
    return dict(
        name="kepler", title="Kepler's laws: a circle and an ellipse",
        description=(
            "Two planets go round a heavy star (black, in the middle): the inner one on a circle, the outer one "
            "on an ellipse with the star at one focus. The outer planet speeds up as it swings close to the star "
            "and slows down far from it, so that the line from the star to it sweeps equal areas in equal times. "
            "Its ellipse is two and a half times as large as the circle, and it takes four times as long to go "
            "round."),
        stars=at_rest_together(stars))


def moon():
    sun, planet, moon_mass = 8000.0, 1000.0, 1.0
    stars = [[0.0, 0.0, 0.0, 0.0, sun]]
    # The planet on a circle of 100 (pulled by the star and its own moon's
    # share), the moon 8 from it, going round it the same way.
    p = circling(stars[0], 100, 0, sun + planet, planet)
    stars.append(p)
    stars.append(circling(p, 8, 0, planet, moon_mass))
    return dict(
        name="moon", title="A planet with a moon",
        description=(
            "A heavy planet (blue) goes round the star, and a small moon (green) goes round the planet. Seen from "
            "the star, the moon's trail loops around the planet's circle, once for every turn it makes around the "
            "planet: about fifteen in one of the planet's years. The moon stays with its planet, held by the "
            "planet's pull more than by the star's."),
        stars=at_rest_together(stars))


def binary():
    heavy, light, planet = 5000.0, 1000.0, 1.0
    total = heavy + light
    separation, far = 30.0, 115.0
    # The pair's centre of mass at the origin, the heavy star a sixth of the
    # separation from it, both turning anticlockwise once in about 1,400
    # passes; the planet at almost four times the separation, where the
    # pair's pull is nearly that of one star, once round in 10,000 passes.
    omega = math.sqrt(total / separation ** 3)
    r_heavy, r_light = separation * light / total, separation * heavy / total
    stars = [[-r_heavy, 0.0, 0.0, -omega * r_heavy, heavy],
             [r_light, 0.0, 0.0, omega * r_light, light]]
    stars.append(circling([0, 0, 0, 0], far, math.pi / 2, total, planet))
    return dict(
        name="binary", title="A planet around a double star",
        description=(
            "Two stars circle each other closely; the picture follows the heavier one (black, in the middle), so "
            "its companion (blue) draws a circle around it. Far out, a planet (green) goes round both as if they "
            "were one star of their joined mass. Its trail wobbles a little: the star the picture follows swings "
            "around the pair's centre."),
        stars=at_rest_together(stars))


def figure_eight():
    # The three-body figure eight (equal masses, gravity's constant 1):
    # x1 = -x2 = (0.97000436, -0.24308753), x3 = 0, v3 = (-0.93240737,
    # -0.86473146), v1 = v2 = -v3 / 2, one round in 6.3259 units of time.
    # Scaled to lengths of 65 pixels and masses of 3000: a round takes about
    # 6,050 passes.
    length, mass = 65.0, 3000.0
    speed = math.sqrt(mass / length)
    x1, y1 = 0.97000436, -0.24308753
    vx3, vy3 = -0.93240737, -0.86473146
    stars = [
        [0.0, 0.0, vx3 * speed, vy3 * speed, mass],
        [-x1 * length, -y1 * length, -vx3 / 2 * speed, -vy3 / 2 * speed, mass],
        [x1 * length, y1 * length, -vx3 / 2 * speed, -vy3 / 2 * speed, mass],
    ]
    return dict(
        name="figure-eight", title="Three stars in a figure eight",
        description=(
            "Three equal stars chase one another along a single figure-eight path, one of the few orbits of three "
            "bodies that stays as it is. The picture follows one of them (black, in the middle), so the other two "
            "trace two wavy paths across it, each the other turned half a turn about the middle."),
        stars=at_rest_together(stars))


def slingshot():
    sun, planet = 8000.0, 800.0
    stars = [[0.0, 0.0, 0.0, 0.0, sun]]
    # The planet on a circle of 70, a third of a turn ahead; the small star
    # on an ellipse from 30 to 100, starting at its far end on the right. On
    # its second way out it crosses the planet's path ten pixels behind the
    # planet.
    stars.append(circling(stars[0], 70, 2.08, sun + planet, planet))
    stars.append(ellipse_at_apocentre(30, 100, sun, 0.0) + [1.0])
    return dict(
        name="slingshot", title="A slingshot past a heavy planet",
        description=(
            "A small star (green) on an oval orbit crosses the path of a heavy planet (blue) just behind it. The "
            "planet's pull hands it some of the planet's own motion, and it is flung out of the system, as space "
            "probes are sped up on their way to the outer planets. Once it is far away, the program puts it back "
            "on a new orbit, as it does with every star that strays."),
        stars=at_rest_together(stars))


def escape():
    sun = 8000.0
    stars = [[0.0, 0.0, 0.0, 0.0, sun]]
    radius = 40.0
    escape_speed = math.sqrt(2 * sun / radius)  # 20 pixels per unit of time
    # Slower than that: an ellipse from 40 out to 139 and back.
    stars.append([-radius, 0.0, 0.0, -0.88 * escape_speed, 1.0])
    # Faster: away for good.
    stars.append([radius, 0.0, 0.0, 1.1 * escape_speed, 1.0])
    return dict(
        name="escape", title="Escape speed",
        description=(
            "Two stars start at the same distance from the heavy star, one (blue) a little slower and one (green) a "
            "little faster than the escape speed there. The slower one swings out on a long oval and falls back; "
            "the faster one leaves for good. Once it is far away, the program puts it back on a new orbit, as it "
            "does with every star that strays."),
        stars=at_rest_together(stars))


def disc(centre, pulling_mass, rings, spacing, mass, clockwise=False):
    """Stars on rings around `centre`, each on its circle, at least `spacing`
    apart along the ring; consecutive rings turned half a step."""
    stars = []
    for n, radius in enumerate(rings):
        count = max(3, int(2 * math.pi * radius / spacing))
        for k in range(count):
            angle = 2 * math.pi * (k + (n % 2) / 2) / count
            stars.append(circling(centre, radius, angle, pulling_mass, mass, clockwise))
    return stars


def discs():
    heavy = 8000.0
    # The second star 130 away, at the far end of an ellipse that brings it
    # to within 72 of the first (no closer: the discs do not run into each
    # other), once in about 4,500 passes. Each star has a disc of two rings
    # (16 and 25 from it): the first turning the way the second star goes
    # round it, the second the other way.
    a = [0.0, 0.0, 0.0, 0.0, heavy]
    b = ellipse_at_apocentre(72, 130, 2 * heavy, 0.0) + [heavy]
    rings = [16, 25]
    stars = [a, b] + disc(a, heavy, rings, 9, 1.0) + disc(b, heavy, rings, 9, 1.0, clockwise=True)
    return dict(
        name="discs", title="Two discs meet",
        description=(
            "Two heavy stars, each with a disc of light stars on circles around it, swing past each other. The "
            "disc in the middle turns the same way as the other star goes round it, so the other star's pull keeps "
            "pace with its stars and stirs them onto crossing ovals, where they collide and merge. The other disc "
            "turns the opposite way and passes almost untouched, its stars drawing loops along its path."),
        stars=at_rest_together(stars))


def cold_disc():
    heavy = 8000.0
    rng = random.Random(20240606)
    # 1000 stars spread evenly over the area between radii 20 and 130, each
    # on the circle that the star and the part of the disc inside it hold it
    # on, at an angle drawn at random (a fixed draw: the file stays the same).
    count, inner, outer, mass = 1000, 20.0, 130.0, 1.0
    radii = sorted(math.sqrt(inner ** 2 + (outer ** 2 - inner ** 2) * (k + 0.5) / count) for k in range(count))
    stars = [[0.0, 0.0, 0.0, 0.0, heavy]]
    for k, radius in enumerate(radii):
        inside = heavy + k * mass
        stars.append(circling(stars[0], radius, rng.uniform(0, 2 * math.pi), inside, mass))
    return dict(
        name="cold-disc", title="A cold disc of 1000 stars",
        description=(
            "A thousand light stars start on exact circles around a heavy star, with no random motion at all: a "
            "cold disc. Neighbours pull one another into pairs and clumps that merge, so the star count in the "
            "control window falls fast, far faster than collisions alone would make it. Type 3 into Limit to see "
            "only the stars that have gathered three or more."),
        stars=at_rest_together(stars))


LESSONS = [kepler, moon, binary, figure_eight, slingshot, escape, discs, cold_disc]


def write(folder):
    for number, make in enumerate(LESSONS, 1):
        lesson = make()
        stars = lesson.pop("stars")
        text = '{\n  "format": "starsim-setup",\n  "version": 1,\n'
        for key in ("name", "title", "description"):
            text += '  "%s": %s,\n' % (key, json.dumps(lesson[key], ensure_ascii=False))
        text += '  "stars": [\n'
        # repr: the shortest text that reads back as the same double.
        text += ",\n".join("    [" + ", ".join(repr(float(v)) for v in star) + "]" for star in stars)
        text += "\n  ]\n}\n"
        path = os.path.join(folder, "%02d-%s.json" % (number, lesson["name"]))
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        print(path, len(stars) - 1, "stars")


if __name__ == "__main__":
    write(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "lessons"))
