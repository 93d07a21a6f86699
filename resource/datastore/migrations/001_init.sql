-- The session database: sessions, their sample instants and the wide table of
-- channel values (one REAL column per channel, added when a session carries it).
CREATE TABLE session (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT,
    notes TEXT DEFAULT '',
    date REAL
);

CREATE TABLE sample (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id INTEGER
);

CREATE TABLE datapoint (
    id INTEGER PRIMARY KEY,
    sample_id INTEGER
);

-- The channels each session carries, with their display range and rate.
CREATE TABLE channel (
    session_id INTEGER,
    name TEXT,
    units TEXT,
    min_value REAL,
    max_value REAL,
    sample_rate INTEGER,
    smoothing INTEGER
);

CREATE TABLE lap (
    session_id INTEGER,
    current_lap INTEGER,
    lap_time REAL
);

-- Per-lap minimum, maximum and mean of every channel.
CREATE TABLE lap_aggregate (
    session_id INTEGER,
    current_lap INTEGER,
    name TEXT,
    min_value REAL,
    max_value REAL,
    avg_value REAL
);
