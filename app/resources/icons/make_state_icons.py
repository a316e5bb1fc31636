#!/usr/bin/env python3
"""Draws the contact tree's 18 images as SVG (run from this folder; the
files are kept in git so the build needs no Python). Image N is
states/N.svg: a person in the colour of the presence, with a badge for the
states that need one; 16 the buddy-list picture, 17 the new-message mark."""

GRAY, GRAY_DARK = "#9aa3ad", "#6b7580"
GREEN, GREEN_DARK = "#3fb950", "#23863a"

PERSON = ('<circle cx="9" cy="6.2" r="3.6" fill="{fill}" stroke="{edge}" stroke-width="0.8"/>'
          '<path d="M2.2 18.4c0-4.3 3-7.1 6.8-7.1s6.8 2.8 6.8 7.1z" fill="{fill}" '
          'stroke="{edge}" stroke-width="0.8"/>')


def badge(colour, mark=""):
    return ('<circle cx="15" cy="14.8" r="4.2" fill="{0}" stroke="#ffffff" stroke-width="1"/>'
            .format(colour) + mark)


BAR = '<rect x="12.6" y="14" width="4.8" height="1.6" rx="0.5" fill="#ffffff"/>'
CLOCK = ('<path d="M15 12.4v2.6l1.8 1.1" fill="none" stroke="#ffffff" stroke-width="1.1" '
         'stroke-linecap="round"/>')
DOT = '<circle cx="15" cy="14.8" r="1.4" fill="#ffffff"/>'
QUESTION = ('<path d="M13.6 13.6c0-.9.6-1.5 1.4-1.5s1.4.5 1.4 1.3c0 1-1.3 1.1-1.3 2.2" '
            'fill="none" stroke="#ffffff" stroke-width="1" stroke-linecap="round"/>'
            '<circle cx="15.1" cy="17" r=".55" fill="#ffffff"/>')
CROSS = ('<path d="M13.4 13.2l3.2 3.2M16.6 13.2l-3.2 3.2" stroke="#ffffff" stroke-width="1.2" '
         'stroke-linecap="round"/>')
NO = ('<circle cx="15" cy="14.8" r="3.9" fill="none" stroke="#d1242f" stroke-width="1.3"/>'
      '<path d="M12.3 17.5l5.4-5.4" stroke="#d1242f" stroke-width="1.3"/>')


def phone(colour):
    return ('<rect x="12.2" y="9.6" width="6" height="9.8" rx="1.2" fill="{0}" stroke="#ffffff" '
            'stroke-width="0.9"/><rect x="13.3" y="11" width="3.8" height="6" rx=".3" '
            'fill="#ffffff"/>'.format(colour))


def person(fill, edge, extra=""):
    return PERSON.format(fill=fill, edge=edge) + extra


IMAGES = {
    0: person(GRAY, GRAY_DARK),                                   # offline, hidden, unknown
    1: person(GRAY, GRAY_DARK, NO),                               # 77 blacklisted
    2: ('<rect x="5" y="1.5" width="10" height="17" rx="2" fill="{0}" stroke="{1}" '
        'stroke-width="0.8"/><rect x="6.6" y="3.6" width="6.8" height="10.6" rx=".5" '
        'fill="#ffffff"/><circle cx="10" cy="16.3" r=".9" fill="#ffffff"/>'
        .format(GRAY, GRAY_DARK)),                                # 78 not a service user
    3: person(GRAY, GRAY_DARK, badge("#6e7781", QUESTION)),       # 75 relation not established
    4: person(GRAY, GRAY_DARK, badge("#6e7781", CROSS)),          # 76 relation status 2
    5: person(GREEN, GREEN_DARK, badge("#bf8700", DOT)),          # 72
    6: person(GREEN, GREEN_DARK, badge("#d4a72c", CLOCK)),        # 69 away
    7: person(GREEN, GREEN_DARK),                                 # 66 online
    8: person(GREEN, GREEN_DARK, badge("#1f883d", DOT)),          # 71
    9: person(GREEN, GREEN_DARK, badge("#d1242f", BAR)),          # 67 busy
    10: person(GREEN, GREEN_DARK, badge("#8250df", BAR)),         # 70
    11: person(GREEN, GREEN_DARK, badge("#0969da", CLOCK)),       # 73
    12: person(GREEN, GREEN_DARK, badge("#57606a", DOT)),         # 64, 74
    13: person(GREEN, GREEN_DARK, phone("#1f883d")),              # 98 online from a mobile client
    14: person(GREEN, GREEN_DARK, phone("#bf8700")),              # 96, 101, 104-106 mobile client
    15: person(GREEN, GREEN_DARK, phone("#d1242f")),              # 99, 102, 103 mobile client
    16: ('<circle cx="13.4" cy="5.6" r="3" fill="#7fa7d6" stroke="#3e6ea3" stroke-width=".8"/>'
         '<path d="M8.2 16c0-3.6 2.3-5.9 5.2-5.9s5.2 2.3 5.2 5.9z" fill="#7fa7d6" '
         'stroke="#3e6ea3" stroke-width=".8"/>'
         + PERSON.format(fill="#4a86c8", edge="#2d5f96")),        # lists and group chats
    17: ('<rect x="1.5" y="4" width="17" height="12" rx="1.6" fill="#f5a623" stroke="#b86e00" '
         'stroke-width=".9"/><path d="M2.2 5l7.8 6 7.8-6" fill="none" stroke="#ffffff" '
         'stroke-width="1.3" stroke-linejoin="round"/>'),          # a new message waits
}

for number, body in IMAGES.items():
    with open("states/{}.svg".format(number), "w") as svg:
        svg.write('<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" '
                  'viewBox="0 0 20 20">\n  <!-- Contact tree image {}. Drawn for this project '
                  'by make_state_icons.py. -->\n  {}\n</svg>\n'.format(number, body))
