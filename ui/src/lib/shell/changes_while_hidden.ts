// Whether stored data may have changed while a page was hidden: an employee
// renamed on the Employees page, a week's plan published, a sync or an import
// run elsewhere. A page keeps its data while another page is shown (reading a
// hundred thousand punches for nothing is not free) and reads it again when it
// is shown once more, if a backend call that may write, or a data reload of
// the shell, came between.
import { write_stamp } from '../write_stamp';
import { data_refresh_key } from './shell_state.svelte';

const mark = () => `${write_stamp()}|${data_refresh_key()}`;

export class ChangesWhileHidden {
  #left: string | null = null;

  hidden(): void {
    this.#left = mark();
  }

  // True at most once per showing, and only after the page was hidden.
  shown(): boolean {
    const left = this.#left;
    this.#left = null;
    return left !== null && left !== mark();
  }
}
