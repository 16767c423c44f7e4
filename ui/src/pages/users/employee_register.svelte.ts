// The Employees page's list as stored: the employees (the deleted ones too
// when asked for), how many wait to be written to the terminal, and whether a
// read is under way. Reads may overlap (a filter switched, a write landing):
// only the newest one's answer is taken.
import { error_message_text } from '../../lib/errors';
import { NewestRead } from '../../lib/newest_read';
import { build_employee_search_index, show_toast } from '../../lib/shell';
import { count_employees_pending_push, list_employees, type Row } from '../../lib/statements';

export class EmployeeRegister {
  employees = $state<Row[]>([]);
  loading = $state(true);
  pending_push = $state(0);
  readonly #reads = new NewestRead();

  // True when this read's answer is the one shown.
  async load(with_deleted: boolean): Promise<boolean> {
    const newest = this.#reads.start();
    this.loading = true;
    try {
      const rows = await list_employees(with_deleted);
      if (!newest()) return false;
      this.employees = rows;
      build_employee_search_index(rows);
      this.pending_push = await count_employees_pending_push();
      return newest();
    } catch (error) {
      show_toast(error_message_text(error), 'error');
      return false;
    } finally {
      if (newest()) this.loading = false;
    }
  }
}
