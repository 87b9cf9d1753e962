"""The Debian package: `cpack` builds a .deb whose dependencies come from
dpkg-shlibdeps and exist in Debian's archive; it holds the binary, the web
view's extension, the desktop entry, the icons, the AppStream metainfo and the
man page, which pass their validators; installed with dpkg into a scratch root,
the binary answers --version and --help and starts the real app from there."""
import glob
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ["ORVINA_BUILD_DIR"]
APPLICATION_ID = os.environ.get("ORVINA_APPLICATION_ID", "app.orvina.Orvina")
VERSION = os.environ["ORVINA_VERSION"]
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
PACKAGE_TIMEOUT = 600
SCRIPT_TIMEOUT = 120


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=options.pop("timeout", 120), **options)


def png_size(path):
    with open(path, "rb") as file:
        header = file.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", header[16:24])


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="orvina-package-")
        # The package is made from the build folder's install rules, into a folder of this run.
        made = run(["cpack", "-G", "DEB", "-B", os.path.join(cls.scratch, "out"), "--config",
                    os.path.join(BUILD_DIR, "CPackConfig.cmake")], cwd=BUILD_DIR, timeout=PACKAGE_TIMEOUT)
        assert made.returncode == 0, made.stdout + made.stderr
        packages = glob.glob(os.path.join(cls.scratch, "out", "*.deb"))
        assert len(packages) == 1, packages
        cls.deb = packages[0]
        cls.contents = run(["dpkg-deb", "--contents", cls.deb]).stdout
        cls.paths = {line.split()[-1].lstrip(".") for line in cls.contents.splitlines() if line.split()}
        cls.tree = os.path.join(cls.scratch, "tree")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.tree], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "--field", self.deb, name]).stdout.strip()

    def test_control_fields_and_dependencies(self):
        self.assertEqual(self.field("Package"), "orvina")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), run(["dpkg", "--print-architecture"]).stdout.strip())
        depends = [alternative.strip() for alternative in self.field("Depends").split(",")]
        names = [entry.split("|")[0].split()[0] for entry in depends]
        # From dpkg-shlibdeps: the libraries the binary links, with versions.
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libcurl4", "libssl3", "libsqlite3-0", "libc6"):
            self.assertIn(library, names)
        # TagLib, linked by the tag-reading helper (its package name varies with the build's C++ ABI).
        self.assertTrue(any(name.startswith("libtag1v5") for name in names), names)
        self.assertTrue(any(entry.startswith("libc6 (>=") for entry in depends), depends)
        # The audio decoders, which nothing links.
        self.assertIn("gstreamer1.0-plugins-good", names)
        # Every dependency is a package of this system's archive, so a clean machine can fetch it.
        for name in names:
            self.assertEqual(run(["apt-cache", "show", "--no-all-versions", name]).returncode, 0, name)

    def test_description(self):
        summary, *long_lines = run(["dpkg-deb", "--field", self.deb, "Description"]).stdout.rstrip("\n").split("\n")
        self.assertEqual(summary, "music player for your own files and an online catalogue")
        self.assertTrue(long_lines)
        for line in long_lines:
            # One space, then the text: a continuation line of the control file.
            self.assertRegex(line, r"^ [^ ]", long_lines)
        self.assertNotIn(summary, [line.strip() for line in long_lines])

    def test_version_names_the_build(self):
        # From git describe: the release, then the commits since it and the commit.
        self.assertRegex(VERSION, r"^[0-9][0-9A-Za-z.~]*(\+[0-9]+\.g[0-9a-f]{7,})?$")
        self.assertIn("_%s_" % VERSION, os.path.basename(self.deb))

    def test_contents(self):
        expected = [
            "/usr/bin/orvina",
            "/usr/libexec/orvina/orvina-tag-reader",
            "/usr/share/doc/orvina/copyright",
            "/usr/share/applications/%s.desktop" % APPLICATION_ID,
            "/usr/share/metainfo/%s.metainfo.xml" % APPLICATION_ID,
            "/usr/share/man/man1/orvina.1.gz",
            "/usr/share/icons/hicolor/scalable/apps/%s.svg" % APPLICATION_ID,
        ] + ["/usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, APPLICATION_ID) for size in ICON_SIZES]
        for path in expected:
            self.assertIn(path, self.paths)
        extensions = [path for path in self.paths if "/orvina/web-extensions/" in path and path.endswith(".so")]
        self.assertEqual(len(extensions), 1, extensions)
        self.assertFalse([path for path in self.paths if path.startswith("/usr/local")])
        for size in ICON_SIZES:
            icon = os.path.join(self.tree, "usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, APPLICATION_ID))
            self.assertEqual(png_size(icon), (size, size))
        # Stripped: the package carries no debugging sections.
        sections = run(["objdump", "-h", os.path.join(self.tree, "usr/bin/orvina")]).stdout
        self.assertNotIn(".debug_info", sections)

    def test_desktop_entry_opens_files(self):
        desktop = os.path.join(self.tree, "usr/share/applications/%s.desktop" % APPLICATION_ID)
        with open(desktop, encoding="utf-8") as entry:
            keys = dict(line.rstrip("\n").split("=", 1) for line in entry if "=" in line)
        # Files and addresses reach Orvina, and it is offered for every type it opens.
        self.assertEqual(keys["Exec"], "orvina %U")
        listed = run([os.path.join(BUILD_DIR, "host/app/orvina_media_types")]).stdout.strip()
        types = [name for name in keys["MimeType"].split(";") if name]
        self.assertEqual(types, [name for name in listed.split(";") if name])
        for wanted in ("audio/mpeg", "audio/flac", "audio/ogg", "audio/mp4", "audio/wav", "audio/x-mpegurl",
                       "application/vnd.apple.mpegurl", "application/xspf+xml"):
            self.assertIn(wanted, types)

    def test_validators(self):
        desktop = os.path.join(self.tree, "usr/share/applications/%s.desktop" % APPLICATION_ID)
        checked = run(["desktop-file-validate", desktop])
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        metainfo = os.path.join(self.tree, "usr/share/metainfo/%s.metainfo.xml" % APPLICATION_ID)
        checked = run(["appstreamcli", "validate", "--no-net", metainfo])
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        manual = os.path.join(self.tree, "usr/share/man/man1/orvina.1.gz")
        rendered = run(["man", "--warnings", "-l", manual], env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING=""))
        self.assertEqual(rendered.returncode, 0, rendered.stderr)
        self.assertEqual(rendered.stderr, "")
        # The man page names every option that --help lists.
        help_text = run([os.path.join(self.tree, "usr/bin/orvina"), "--help"]).stdout
        options = {word.rstrip(",") for line in help_text.splitlines() for word in line.split()
                   if word.startswith("-")}
        self.assertIn("--version", options)
        page = rendered.stdout.replace("\u2010", "-")
        for option in options:
            self.assertIn(option, page)
        # Both name every variable the program reads and every file it keeps
        # that the README names (build settings and the scripts' own variables aside).
        with open(README, encoding="utf-8") as file:
            readme = file.read()
        scripts_only = {"ORVINA_APT_LOCK_TIMEOUT"}
        variables = set(re.findall(r"(?<![\w-])(?:ORVINA_[A-Z_]+|SSL_CERT_FILE|XDG_[A-Z]+_HOME)\b", readme))
        variables -= {name for name in variables if "-D" + name in readme} | scripts_only
        files = set(re.findall(r"`([\w-]+\.(?:json|sqlite|journal))`", readme)) | {"Artwork"}
        self.assertTrue({"ORVINA_AUDIUS_API_URL", "XDG_STATE_HOME", "details.sqlite", "online-music.json"}
                        <= variables | files)
        for name in sorted(variables | files):
            self.assertIn(name, page, "the man page")
            self.assertIn(name, help_text, "--help")
        copyright_file = os.path.join(self.tree, "usr/share/doc/orvina/copyright")
        with open(copyright_file, encoding="utf-8") as file:
            self.assertTrue(file.read().startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"))

    def test_installs_with_dpkg_and_runs_from_there(self):
        root = os.path.join(self.scratch, "root")
        admin = os.path.join(root, "var/lib/dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, folder), exist_ok=True)
        for name in ("status", "available"):
            open(os.path.join(admin, name), "w").close()
        # The scratch root has none of the libraries, which this machine has: only the unpacking is checked here.
        installed = run(["dpkg", "--root=" + root, "--force-depends", "--force-not-root", "--log=/dev/null", "-i",
                         self.deb])
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        status = run(["dpkg", "--root=" + root, "-s", "orvina"]).stdout
        self.assertIn("Status: install ok installed", status)

        binary = os.path.join(root, "usr/bin/orvina")
        version = run([binary, "--version"])
        self.assertEqual((version.returncode, version.stdout), (0, "Orvina %s\n" % VERSION))
        shown = run([binary, "--help"])
        self.assertEqual(shown.returncode, 0)
        self.assertTrue(shown.stdout.startswith("Usage: orvina"))
        wrong = run([binary, "--no-such-option"])
        self.assertEqual(wrong.returncode, 2)

        # The installed binary starts the app from its installed place (the
        # page, the bound methods) on this test's display.
        home = os.path.join(self.scratch, "home")
        os.makedirs(os.path.join(home, "runtime"), mode=0o700)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                   XDG_RUNTIME_DIR=os.path.join(home, "runtime"), NO_AT_BRIDGE="1")
        script = os.path.join(home, "probe.js")
        with open(script, "w") as file:
            file.write("""
                const invitation = document.getElementById("home-invite");
                for (let i = 0; i < 200 && invitation.hidden; i++) await new Promise((r) => setTimeout(r, 50));
                return { tracks: await window.orvina.Desktop.Library(), title: document.title,
                         invitation: !invitation.hidden };
            """)
        started = run([binary, "--run-script", script], env=env, timeout=SCRIPT_TIMEOUT)
        self.assertEqual(started.returncode, 0, started.stderr)
        self.assertEqual(json.loads(started.stdout.splitlines()[-1]),
                         {"tracks": [], "title": "Orvina", "invitation": True})


if __name__ == "__main__":
    unittest.main(verbosity=2)
