-- The comparison viewer's database as the VORLE data preparation fills it: 17 tables, 8
-- sequences, the lookup rows the exporter reads. Needs PostGIS (annotations.geom).
CREATE SEQUENCE tree_id_seq;
CREATE SEQUENCE examples_id_seq;
CREATE SEQUENCE comparisons_id_seq;
CREATE SEQUENCE zoom_areas_id_seq;
CREATE SEQUENCE annotations_seq;
CREATE SEQUENCE image_groups_id_seq;
CREATE SEQUENCE images_id_seq;
CREATE SEQUENCE metadata_id_seq;

CREATE TABLE tree_types (
    id integer PRIMARY KEY,
    type_name varchar(32) NOT NULL UNIQUE
);

CREATE TABLE data_access (
    id integer PRIMARY KEY,
    name varchar(255) NOT NULL UNIQUE
);

CREATE TABLE xpaths (
    id integer PRIMARY KEY,
    sensor_id varchar(64) NOT NULL UNIQUE
);

CREATE TABLE filter_types (
    id integer PRIMARY KEY,
    name varchar(255) NOT NULL UNIQUE
);

CREATE TABLE tree (
    id integer PRIMARY KEY,
    tree_type_id integer REFERENCES tree_types (id),
    brandel_id integer,
    name varchar(255) NOT NULL,
    parent_id integer REFERENCES tree (id),
    full_parent_path varchar(2000),
    order_nr integer
);

CREATE TABLE tree_data_access (
    tree_id integer NOT NULL REFERENCES tree (id),
    data_access_id integer NOT NULL REFERENCES data_access (id),
    PRIMARY KEY (tree_id, data_access_id)
);

CREATE TABLE examples (
    id integer PRIMARY KEY,
    name varchar(255) NOT NULL,
    tree_id integer NOT NULL REFERENCES tree (id),
    brandel_id integer,
    order_nr integer
);

CREATE TABLE examples_data_access (
    examples_id integer NOT NULL REFERENCES examples (id),
    data_access_id integer NOT NULL REFERENCES data_access (id),
    PRIMARY KEY (examples_id, data_access_id)
);

CREATE TABLE image_groups (
    id integer PRIMARY KEY,
    metadata_file_name varchar(2000) NOT NULL UNIQUE,
    xpath_id integer REFERENCES xpaths (id),
    sensor_view_angle double precision
);

CREATE TABLE images (
    id integer PRIMARY KEY,
    stretch_name varchar(255) NOT NULL,
    apollo_catalogue_name varchar(255) NOT NULL,
    image_group_id integer NOT NULL REFERENCES image_groups (id),
    order_nr integer
);

CREATE TABLE comparisons (
    id integer PRIMARY KEY,
    example_id integer NOT NULL REFERENCES examples (id),
    name varchar(255) NOT NULL,
    left_image_id integer REFERENCES image_groups (id),
    default_image_left_id integer REFERENCES images (id) ON DELETE SET NULL,
    right_image_id integer REFERENCES image_groups (id),
    default_image_right_id integer REFERENCES images (id) ON DELETE SET NULL,
    default_zoom_area_id integer,
    order_nr integer
);

CREATE TABLE comparisons_data_access (
    comparison_id integer NOT NULL REFERENCES comparisons (id),
    data_access_id integer NOT NULL REFERENCES data_access (id),
    PRIMARY KEY (comparison_id, data_access_id)
);

CREATE TABLE default_comparisons (
    example_id integer PRIMARY KEY REFERENCES examples (id),
    comparison_id integer NOT NULL REFERENCES comparisons (id)
);

CREATE TABLE zoom_areas (
    id integer PRIMARY KEY,
    ulx double precision,
    uly double precision,
    lrx double precision,
    lry double precision,
    epsg_code integer,
    description varchar(2000),
    order_nr integer NOT NULL,
    comparison_id integer NOT NULL REFERENCES comparisons (id),
    UNIQUE (comparison_id, order_nr)
);

ALTER TABLE comparisons ADD FOREIGN KEY (default_zoom_area_id) REFERENCES zoom_areas (id)
    ON DELETE SET NULL;

CREATE TABLE annotations (
    id integer PRIMARY KEY,
    text varchar(2000),
    zoom_area_id integer NOT NULL REFERENCES zoom_areas (id) ON DELETE CASCADE,
    frame integer,
    style integer,
    geom geometry(Geometry, 4326)
);

CREATE TABLE filters (
    filter_type_id integer NOT NULL REFERENCES filter_types (id),
    example_id integer NOT NULL REFERENCES examples (id),
    filter_value varchar(255),
    PRIMARY KEY (filter_type_id, example_id)
);

CREATE TABLE metadata (
    id integer PRIMARY KEY,
    example_id integer NOT NULL REFERENCES examples (id),
    title varchar(255) NOT NULL,
    value varchar(2000)
);

INSERT INTO tree_types (id, type_name) VALUES
    (1, 'CAT'), (2, 'TYPE'), (3, 'SUB'), (4, 'TOPIC'), (5, 'ELEMENT');
INSERT INTO tree (id, name, order_nr) VALUES (nextval('tree_id_seq'), 'rootElement', 0);
INSERT INTO data_access (id, name) VALUES (1, 'public'), (2, 'partners');
INSERT INTO xpaths (id, sensor_id) VALUES (1, 'tsx'), (2, 'optical');
INSERT INTO filter_types (id, name) VALUES (1, 'Season'), (2, 'Sensor');
