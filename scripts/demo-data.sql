-- Patients and examinations of the demo practice; make-demo.sh names its
-- sample scans after them (egn, day of an examination, number).
insert into pacient (id, egn) values (1, '7501154321');
insert into pacient (id, egn) values (2, '8203207654');
insert into pacient (id, egn) values (3, '6812018765');
insert into pacient (id, egn) values (4, '9107123456');
insert into pacient (id, egn) values (5, '5509309876');

insert into pregled (id, pacient_id, start_date, start_time) values (101, 1, '2024-02-05', '09:00:00');
insert into pregled (id, pacient_id, start_date, start_time) values (102, 1, '2024-03-11', '10:30:00');
insert into pregled (id, pacient_id, start_date, start_time) values (201, 2, '2024-02-19', '14:15:00');
insert into pregled (id, pacient_id, start_date, start_time) values (202, 2, '2024-04-02', null);
insert into pregled (id, pacient_id, start_date, start_time) values (301, 3, '2024-01-22', '11:45:20');
insert into pregled (id, pacient_id, start_date, start_time) values (401, 4, '2024-03-28', '08:05:00');
insert into pregled (id, pacient_id, start_date, start_time) values (501, 5, '2024-04-15', '16:40:00');
commit;
