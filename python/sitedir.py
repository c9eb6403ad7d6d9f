"""Prints the folder under an install prefix that this Python imports packages from: the
user site for ~/.local, else the entry of sys.path under the prefix, else the usual one."""
import os
import site
import sys

prefix = os.path.realpath(os.path.expanduser(sys.argv[1]))
if site.USER_BASE and os.path.realpath(site.USER_BASE) == prefix:
    print(site.getusersitepackages())
    sys.exit(0)
for entry in sys.path:
    inside = os.path.relpath(os.path.realpath(entry), prefix).split(os.sep)
    if entry.endswith("-packages") and inside[0] == "lib":  # prefix/lib/..., not prefix/local/lib/...
        print(entry)
        sys.exit(0)
print(os.path.join(prefix, "lib", "python%d.%d" % sys.version_info[:2], "site-packages"))
