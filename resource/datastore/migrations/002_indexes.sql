-- Every read and delete goes through a session's samples, and every row join
-- goes from a sample to its datapoint.
CREATE INDEX sample_session_id_index ON sample (session_id);
CREATE INDEX datapoint_sample_id_index ON datapoint (sample_id);
CREATE INDEX channel_session_id_index ON channel (session_id);
CREATE INDEX lap_session_id_index ON lap (session_id, current_lap);
CREATE INDEX lap_aggregate_session_id_index ON lap_aggregate (session_id, name, current_lap);
