#!/usr/bin/env python3
"""Lists the public member functions named with a leading underscore in the headers under a folder.

Usage: scripts/public_underscore_members.py [folder [skipped path prefix...]]   (default: app)
Class scopes are followed by their braces and access sections (struct and union start public); a
name after ':' or ',' is a member initialiser and a call inside an inline body is no declaration."""
import re, sys, os
root = sys.argv[1] if len(sys.argv) > 1 else 'app'
excl = sys.argv[2:]  # path prefixes to skip
decl = re.compile(r'(?<![\w:.>~])(_[a-z]\w*)\s*\(')
head = re.compile(r'\b(class|struct|union)\s+(?:\[\[[^\]]*\]\]\s*)?(?:alignas\([^)]*\)\s*)?(\w+)?[^;{()]*\{')
def strip(text):
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group().count('\n'), text, flags=re.S)
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    return text
hits = []
for dp, dn, fn in os.walk(root):
    for f in fn:
        if not f.endswith(('.h', '.hpp')): continue
        p = os.path.join(dp, f)
        if any(p.startswith(e) for e in excl): continue
        lines = strip(open(p, encoding='utf-8', errors='replace').read()).split('\n')
        stack = []  # [kind, access, name] for a class scope, None for any other brace
        for no, line in enumerate(lines, 1):
            m = re.match(r'\s*(public|private|protected)\s*:', line)
            if m and stack and stack[-1] is not None:
                stack[-1][1] = m.group(1)
            in_class = stack and stack[-1] is not None
            if in_class and stack[-1][1] == 'public':
                body = line
                while True:  # inline bodies dropped
                    b = re.sub(r'\{[^{}]*\}', '', body)
                    if b == body: break
                    body = b
                body = body.split('{')[0]
                prev = lines[no - 2].rstrip() if no > 1 else ''
                for m in decl.finditer(body):
                    before = body[:m.start()]
                    # a declaration has a type before the name, on its line or the line before
                    if re.search(r'[\w>*&]\s+$|[*&]$', before) or (
                            before.strip() == '' and re.search(r'[\w>*&]$', prev) and not re.search(r'\b(return|co_return|co_await)$', prev)):
                        hits.append((p, no, m.group(1), stack[-1][2]))
            hm = head.search(line)
            hpos = hm.end() - 1 if hm else -1
            for i, ch in enumerate(line):
                if ch == '{':
                    if i == hpos:
                        kind = hm.group(1)
                        stack.append([kind, 'private' if kind == 'class' else 'public', hm.group(2) or '?'])
                    else:
                        stack.append(None)
                elif ch == '}':
                    if stack: stack.pop()
for p, no, name, cls in hits:
    print(f'{p}:{no}: {cls}::{name}')
