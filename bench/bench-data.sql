-- The patients and examinations of the bench database, added after the
-- practice schema (tests/fixtures/practice.sql, which has the indexes on
-- pacient(egn) and pregled(pacient_id, start_date) and practica's one row).
--
-- Patients 1..500 with egn 1000001..1000500, as gen_data.py names the files.
-- Four examinations each, spread over 2019-01-01..2023-12-31, the days the
-- file names use, so that a file finds an earlier examination of its patient
-- most of the time and none some of the time; every seventh start_time is null.

set term ^;
execute block as
    declare patient integer = 1;
    declare visit integer;
begin
    while (patient <= 500) do
    begin
        insert into pacient (id, egn) values (:patient, cast(1000000 + :patient as varchar(20)));
        visit = 0;
        while (visit < 4) do
        begin
            insert into pregled (id, pacient_id, start_date, start_time)
            values (:patient * 10 + :visit, :patient,
                    dateadd(mod(:patient * 131 + :visit * 457, 1825) day to date '2019-01-01'),
                    iif(mod(:patient * 4 + :visit, 7) = 0, null,
                        dateadd(mod(:patient * 53 + :visit * 29, 540) minute to time '08:00:00')));
            visit = visit + 1;
        end
        patient = patient + 1;
    end
end^
set term ;^
commit;
