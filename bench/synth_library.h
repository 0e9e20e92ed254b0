// Synthetic game libraries for the benchmarks: folders named like real
// releases, a few files each in the layout of their engine, some of them
// below "Finished" (and deeper, as series), and a few archive files.
#pragma once

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace vyr::bench {

namespace fs = std::filesystem;

// Builds a game library on disk from a seed and counts what it wrote. make_library draws a name
// and a place for each game, has make_game_folder fill the folder in the layout of one engine, and
// now and then adds a zip archive. One generator is passed by reference through all the draws, so
// an added or removed draw changes every game after it. A single SynthStats travels along the same
// way and collects the counts.
struct SynthStats {
  int games = 0;
  int finished = 0;
  int archives = 0;
  long files = 0;
};

// The parent folder must exist already, since ofstream creates none. The content goes out in
// chunks of up to 4096 bytes: 9000 bytes become 4096, 4096 and 808. Zero bytes leave an empty
// file, which still counts.
inline void put(const fs::path& p, size_t bytes, SynthStats& st) {
  std::ofstream out(p, std::ios::binary);
  std::string chunk(std::min<size_t>(bytes, 4096), 'x');
  for (size_t left = bytes; left > 0;) {
    size_t n = std::min(left, chunk.size());
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  ++st.files;
}

// The index i goes into the title and is always followed by a non-digit, so two games of one
// library never share a name, whatever words are drawn: i = 12 may give "Star_Haven12-1.4.7-pc".
inline std::string release_name(std::mt19937& rng, int i) {
  static const char* words[] = {"Moonlit", "Tales", "Star",    "Haven",  "Summer", "Days",   "Night",  "Shift",
                                "Harbor",  "Lights", "Love",   "Trap",   "Crimson", "Academy", "Echoes", "Lost",
                                "Dream",   "Garden", "Secret", "Island", "Fallen", "Kingdom", "Neon",   "City",
                                "Café",    "Ночь",   "Sakura", "夏の日", "Winter", "Road"};
  auto w = [&] { return std::string(words[rng() % (sizeof words / sizeof *words)]); };
  auto num = [&](int n) { return std::to_string(rng() % n); };
  std::string title = w() + (rng() % 2 ? "_" : " ") + w() + std::to_string(i);
  switch (rng() % 6) {
    case 0: return title + "-" + num(2) + "." + num(10) + "." + num(10) + "-pc";
    case 1: return title + " Ep" + num(9) + " v" + num(3) + "." + num(10) + "b";
    case 2: return title + "-" + num(2) + "-" + num(10) + "-" + num(10) + "-pc";
    case 3: return title + "-v" + num(20);
    case 4: return title + "_" + num(2) + "." + num(20) + "_x64";
    default: return title + " " + num(5) + "." + num(9) + " Final";
  }
}

// Keeps only the bytes isalnum accepts, at most 24: "Star_Haven12-1.4.7-pc" becomes
// "StarHaven12147pc". The cast is needed because the bytes of "Ночь" can be negative as char,
// which isalnum does not allow.
inline std::string stem_of(const std::string& name) {
  std::string s;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c))) s += c;
  return s.empty() ? "Game" : s.substr(0, 24);
}

inline void make_game_folder(const fs::path& dir, std::mt19937& rng, SynthStats& st) {
  fs::create_directories(dir);
  std::string exe = stem_of(dir.filename().string());
  put(dir / (exe + ".exe"), 2000 + rng() % 4000, st);
  int shots = static_cast<int>(rng() % 4);
  for (int s = 0; s < shots; ++s) put(dir / ("screenshot000" + std::to_string(s) + ".png"), 3000, st);
  // Two of the five values lead to Ren'Py, the others to one engine each. Each subfolder is
  // created before put writes into it.
  switch (rng() % 5) {
    case 0:
    case 1:  // Ren'Py, the common case
      put(dir / (exe + "-32.exe"), 2000, st);
      fs::create_directories(dir / "renpy" / "common");
      put(dir / "renpy" / "common" / "00start.rpy", 800, st);
      fs::create_directories(dir / "game" / "gui");
      put(dir / "game" / "archive.rpa", 20000, st);
      put(dir / "game" / "script.rpyc", 5000, st);
      put(dir / "game" / "gui" / "window_icon.png", 1500, st);
      put(dir / "game" / "gui" / "main_menu.png", 9000, st);
      fs::create_directories(dir / "lib" / "py3-windows-x86_64");
      put(dir / "lib" / "py3-windows-x86_64" / "python.exe", 1000, st);
      break;
    case 2:  // Unity
      put(dir / "UnityPlayer.dll", 30000, st);
      put(dir / "UnityCrashHandler64.exe", 1000, st);
      fs::create_directories(dir / (exe + "_Data") / "Managed");
      put(dir / (exe + "_Data") / "level0", 12000, st);
      put(dir / (exe + "_Data") / "Managed" / "Assembly-CSharp.dll", 8000, st);
      break;
    case 3:  // RPG Maker MV
      fs::create_directories(dir / "www" / "js");
      put(dir / "www" / "index.html", 500, st);
      put(dir / "www" / "js" / "rpg_core.js", 7000, st);
      put(dir / "package.json", 200, st);
      put(dir / "icon.png", 1200, st);
      break;
    default:  // Godot
      put(dir / (exe + ".pck"), 25000, st);
      break;
  }
}

inline void make_archive(const fs::path& p, SynthStats& st) {
  int err = 0;
  // ZIP_TRUNCATE drops the contents of an archive already at this path. If opening fails, nothing
  // is counted.
  zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return;
  for (const char* n : {"Game.exe", "renpy/common/00start.rpy", "game/archive.rpa", "lib/python.exe"}) {
    // The last argument 0 leaves the buffer with the caller; libzip reads it as late as zip_close,
    // which a string literal outlives.
    zip_source_t* src = zip_source_buffer(z, "0123456789", 10, 0);
    // The archive owns the source only once the add succeeds; after a failure it has to be freed
    // here.
    if (zip_file_add(z, n, src, ZIP_FL_ENC_UTF_8) < 0) zip_source_free(src);
  }
  zip_close(z);
  ++st.archives;
  ++st.files;
}

// `n` games below `root`: about one in six under Finished/ (some of those
// as Finished/<Series>/Season<k>/), and one archive per fifty games.
inline SynthStats make_library(const fs::path& root, int n, unsigned seed = 7) {
  std::mt19937 rng(seed);
  SynthStats st;
  fs::create_directories(root);
  for (int i = 0; i < n; ++i) {
    std::string name = release_name(rng, i);
    fs::path dir;
    // Values 0 and 1 of twelve go below Finished, which makes the one in six.
    unsigned where = rng() % 12;
    if (where == 0) {
      dir = root / "Finished" / name;
      ++st.finished;
    } else if (where == 1) {
      // Game 85 lands in Series 5/Season1, since 85 % 40 = 5 and 85 % 3 = 1.
      dir = root / "Finished" / ("Series " + std::to_string(i % 40)) / ("Season" + std::to_string(i % 3)) / name;
      ++st.finished;
    } else {
      dir = root / name;
    }
    make_game_folder(dir, rng, st);
    ++st.games;
    // Game 0 matches too, so even a small library has an archive; 120 games give three, at 0, 50
    // and 100.
    if (i % 50 == 0) make_archive(root / ("Archived_Game_" + std::to_string(i) + "-1.0.vyrzip"), st);
  }
  // These folders hold no game and are left out of the counts.
  fs::create_directories(root / "_Tools" / "UnRen");
  fs::create_directories(root / ".git");
  return st;
}

}  // namespace vyr::bench
